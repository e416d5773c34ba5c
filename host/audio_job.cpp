#include "audio_job.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/equalizer_settings.h"
#include "host/band_response.h"
#include "wintext/console.h"
#include "host/host_error.h"
#include "host/wave_out.h"
#include "wintext/win_text.h"
#include "settings/registry_values.h"

namespace {

// Reads go in pieces of about a megabyte (whole blocks), so that the file system sees
// large requests while the plug-in gets the block size asked for.
constexpr size_t kReadBytes = size_t{1} << 20;

// On a console the line is redrawn at every whole percent; into a file or a pipe only the
// final state is written, once. 64-bit counts: an hour at 192 kHz is 691 million frames.
class Progress {
public:
    Progress(AudioJob& job, uint64_t total)
        : job_(job),
          console_(isConsole(STD_ERROR_HANDLE)),
          total_(total),
          rate_(job.input->layout().format.sampleRate)
    {
        show(0);
    }
    void show(uint64_t done)
    {
        done_ = done;
        const bool known = total_ != kUnknownLength;
        const int permille = !known ? 0 : total_ ? static_cast<int>(done * 1000 / total_) : 1000;
        job_.permille = permille;
        const int shown = known ? permille / 10 : static_cast<int>(done / rate_);
        if (shown == shown_) return;
        shown_ = shown;
        PostMessageA(job_.window, kProgress, 0, 0);
        if (console_) print();
    }
    ~Progress()
    {
        print();
        writeText(STD_ERROR_HANDLE, "\n");
    }

private:
    void print()
    {
        char line[96];
        const char* what = job_.options.play ? "played" : "processed";
        if (total_ == kUnknownLength)
            snprintf(line, sizeof line, "%smveq_host: %s %.1f s", console_ ? "\r" : "", what,
                     double(done_) / rate_);
        else
            snprintf(line, sizeof line, "%smveq_host: %s %3d%% (%.1f of %.1f s)",
                     console_ ? "\r" : "", what,
                     static_cast<int>(total_ ? done_ * 100 / total_ : 100), double(done_) / rate_,
                     double(total_) / rate_);
        writeText(STD_ERROR_HANDLE, line);
    }

    AudioJob& job_;
    const bool console_;
    const uint64_t total_;
    const int rate_;
    int shown_ = -1;
    uint64_t done_ = 0;
};

HostError stopped(const AudioJob& job, const char* when)
{
    return HostError(std::string("stopped ") + when + " (" + job.stopCause.load() +
                     "); no output written");
}

// One piece read from the input: processSamples on each block, then out to the device (or
// the clock) and the output.
void equalizeInput(AudioJob& job)
{
    const WavFormat format = job.input->layout().format;
    const size_t frameBytes = format.frameBytes();
    const size_t block = static_cast<size_t>(job.options.blockFrames);
    const size_t piece = block * std::max<size_t>(1, kReadBytes / (block * frameBytes));
    std::vector<uint8_t> buffer(piece * frameBytes);

    WaveOut device;
    bool audible = false;
    if (job.options.play) {
        std::string why;
        audible = device.open(format, why);
        if (!audible)
            writeText(STD_ERROR_HANDLE, "mveq_host: warning: no audio output (" + why +
                                            "); pacing in real time without sound\n");
    }
    RealTimeClock clock;
    Progress progress(job, job.input->layout().frames());
    uint64_t done = 0;
    std::string error;
    while (const size_t frames = job.input->readFrames(buffer.data(), piece)) {
        for (size_t first = 0; first < frames; first += block) {
            if (job.stop) throw stopped(job, "before the end");
            const int count = static_cast<int>(std::min(block, frames - first));
            uint8_t* samples = buffer.data() + first * frameBytes;
            const int returned =
                job.module->processSamples(job.module, samples, count, format.bitsPerSample,
                                           format.channels, format.sampleRate);
            if (returned != count)
                throw HostError("processSamples returned " + std::to_string(returned) +
                                " for a block of " + std::to_string(count) + " frames");
            if (audible)
                device.write(samples, static_cast<size_t>(count) * frameBytes, job.stop);
            else if (job.options.play)
                clock.waitFor(done + first + count, format.sampleRate);
            progress.show(done + first + count);
        }
        if (!job.output->writeFrames(buffer.data(), frames, error))
            throw HostError(quoted(job.outputName) + ": " + error);
        done += frames;
    }
    if (!job.input->error().empty())
        throw HostError(quoted(job.inputName) + ": " + job.input->error());
    if (audible) device.finish(job.stop);
}

// The layout and gains as the plug-in reads them into a freshly loaded library: its initial
// settings with the key read over them by the store's own rules, into a value of this
// program's (the plug-in's shared settings live in the DLL, not here).
StoredSettings storedSettings()
{
    StoredSettings settings{kInitialMode, {}};
    RegistryReader key;
    loadStoredSettings(key, settings);
    return settings;
}

// Read once the dialog is closed, which may have changed the stored settings.
void measureResponse(AudioJob& job)
{
    while (WaitForSingleObject(job.noDialogOpen, 50) == WAIT_TIMEOUT)
        if (job.stop) throw stopped(job, "before the report");
    const StoredSettings stored = storedSettings();
    const int mode = stored.mode;
    const double* gains = stored.gainDb;
    DspModule* module = job.module;
    const int rate = job.input->layout().format.sampleRate;
    // The plug-in's banks carry on from the file; each tone's settle time clears that history.
    const BlockProcessor process = [module, &job](int32_t* samples, int frames, int sampleRate) {
        if (job.stop) throw stopped(job, "during the report");
        module->processSamples(module, samples, frames, 32, 2, sampleRate);
    };
    const auto rows = buildReport(mode, gains, rate, job.options.blockFrames, process);
    if (job.options.report) job.report = formatReport(mode, rate, rows);
    if (!job.options.plot.empty()) job.plotSvg = reportPlotSvg(mode, rate, gains, rows);
}

}  // namespace

void audioThread(AudioJob* job) noexcept
{
    try {
        equalizeInput(*job);
        if (job->options.report || !job->options.plot.empty()) measureResponse(*job);
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unexpected failure on the audio thread";
    }
    PostMessageA(job->window, kAudioDone, 0, 0);
}
