// libtempoprobe.so exports exactly its interface: nothing else may interpose on or leak into
// the program or the bridge library, which carries its own copy of the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

TEST(EngineExports, DynamicSymbolTableHoldsExactlyTheInterface) {
    const std::string command =
        std::string("'") + TARNWELL_NM + "' -D --defined-only '" + TEMPOPROBE_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::set<std::string> exported;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << command;

    const std::set<std::string> interface = {
        "BPM_Create",          "BPM_Destroy",          "BPM_AddSample",
        "BPM_getParameter",    "BPM_setParameter",     "BPM_getFFTParameter",
        "BPM_setFFTParameter", "getShortIntFromArray", "getFloatFromArray",
    };
    EXPECT_EQ(exported, interface);
}
