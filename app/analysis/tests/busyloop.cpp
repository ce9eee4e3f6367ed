// A busy loop on one processor, as another program keeps a machine busy, for tests that play
// beside such programs. It ends with the thread that started it, however that ends; the
// argument is the id of its process, in case that ended before the loop could ask to be told.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(std::atol(argv[1]))) return 0;
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}
