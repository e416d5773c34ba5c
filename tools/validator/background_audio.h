// An audio thread that plays noise blocks (16-bit stereo) without pause until stopped, as a
// host's audio thread would while the window's thread is busy, timing each block and counting
// wrong results and forbidden codes.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin_driver.h"

namespace validator {

struct BackgroundAudio {
    Plugin* plugin = nullptr;
    uint64_t seed = 0;
    int frames = 576, rate = 44100;
    std::vector<double> seconds;  // per block; read after stop()
    long badResults = 0, forbidden = 0;

    void start();
    // Waits until at least one more block has run, then stops and joins the thread.
    void stop();
    long blocks() const;

private:
    void run();
    struct State;
    State* state = nullptr;
};

}  // namespace validator
