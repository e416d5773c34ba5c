// Real-time output for --play: a few blocks queued on a waveOut device, and a clock that
// paces the blocks when there is no device. Win32; the audio thread.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/wav_stream.h"

// write waits until a buffer is free, which is what paces the audio thread in real time.
class WaveOut {
public:
    ~WaveOut() { close(); }
    // False with the device's reason when no device takes the format.
    bool open(const WavFormat& format, std::string& why);
    void write(const uint8_t* data, size_t bytes, const std::atomic<bool>& stop);
    // Lets the queued buffers play out (unless stopped), then closes the device.
    void finish(const std::atomic<bool>& stop);

private:
    static constexpr int kBuffers = 8;
    struct Buffer {
        WAVEHDR header = {};
        std::vector<uint8_t> memory;
        bool queued = false;
    };
    void release(Buffer& b);
    void close();

    HWAVEOUT device_ = nullptr;
    HANDLE event_ = nullptr;
    Buffer buffers_[kBuffers];
    int next_ = 0;
};

// Sleeps until `frames` frames at `rate` have had their time since the clock started.
class RealTimeClock {
public:
    RealTimeClock();
    void waitFor(uint64_t frames, int rate);

private:
    LARGE_INTEGER frequency_, start_;
};
