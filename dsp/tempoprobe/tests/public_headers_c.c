/* The public headers are C headers: callers in C (or any language that binds C) include them.
 * This file only has to compile as C; test_api.cpp checks the values it returns. */
#include "fmodex.h"
#include "tempoprobe.h"
#include "tempotap.h"

int tempoprobe_c_parameter_id_max(void) {
    return BPM_PARAM_MAX_BPM;
}

int tempoprobe_c_fft_id_window(void) {
    return BPM_FFT_WINDOW;
}
