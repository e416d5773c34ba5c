/*
 * Plays blocks of PCM through the Windows waveOut calls and, separately, paces work to real time
 * without a device. WaveOut copies each block into the next of a ring of buffers and waits when
 * that one is still playing; the device signals one shared event as buffers complete. Setting the
 * stop flag ends the waits, after which close() cuts off whatever is still queued.
 */
#include "wave_out.h"

bool WaveOut::open(const WavFormat& format, std::string& why)
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(format.channels);
    wf.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    wf.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wf.nBlockAlign = static_cast<WORD>(format.frameBytes());
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    // Auto-reset, so one signal ends one wait; the loops therefore recheck WHDR_DONE each time.
    event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT result = waveOutOpen(&device_, WAVE_MAPPER, &wf,
                                        reinterpret_cast<DWORD_PTR>(event_), 0, CALLBACK_EVENT);
    if (result == MMSYSERR_NOERROR) return true;
    char text[128] = {};
    waveOutGetErrorTextA(result, text, sizeof text);
    why = std::string(text) + " (" + std::to_string(result) + ")";
    device_ = nullptr;
    // With device_ null this only closes the event.
    close();
    return false;
}

void WaveOut::write(const uint8_t* data, size_t bytes, const std::atomic<bool>& stop)
{
    // Buffers are used in turn, so this one was queued longest ago. The 50 ms limit on each wait
    // lets a stop be noticed without a signal.
    Buffer& b = buffers_[next_];
    next_ = (next_ + 1) % kBuffers;
    while (b.queued && !(b.header.dwFlags & WHDR_DONE) && !stop) WaitForSingleObject(event_, 50);
    if (stop) return;  // the buffer may still be playing: close() resets the device first
    // Must come before the assign, which can move the memory the prepared header points to.
    release(b);
    b.memory.assign(data, data + bytes);
    b.header = {};
    b.header.lpData = reinterpret_cast<LPSTR>(b.memory.data());
    b.header.dwBufferLength = static_cast<DWORD>(bytes);
    waveOutPrepareHeader(device_, &b.header, sizeof b.header);
    waveOutWrite(device_, &b.header, sizeof b.header);
    b.queued = true;
}

void WaveOut::finish(const std::atomic<bool>& stop)
{
    for (Buffer& b : buffers_)
        while (b.queued && !(b.header.dwFlags & WHDR_DONE) && !stop)
            WaitForSingleObject(event_, 50);
    close();
}

void WaveOut::release(Buffer& b)
{
    if (b.queued) waveOutUnprepareHeader(device_, &b.header, sizeof b.header);
    b.queued = false;
}

void WaveOut::close()
{
    if (device_) {
        // Reset returns every queued buffer as done; until then they can be neither unprepared nor
        // can the device be closed.
        waveOutReset(device_);
        for (Buffer& b : buffers_) release(b);
        waveOutClose(device_);
        device_ = nullptr;
    }
    if (event_) CloseHandle(event_);
    event_ = nullptr;
}

RealTimeClock::RealTimeClock()
{
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
}

void RealTimeClock::waitFor(uint64_t frames, int rate)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double elapsed =
        static_cast<double>(now.QuadPart - start_.QuadPart) / frequency_.QuadPart;
    // 24000 frames at 48000 Hz are due at 0.5 s; called at 0.25 s, it sleeps 250 ms. When late it
    // returns at once, and as the start is fixed, delays don't add up.
    const double due = static_cast<double>(frames) / rate;
    if (due > elapsed) Sleep(static_cast<DWORD>((due - elapsed) * 1000.0));
}
