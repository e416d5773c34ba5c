// The audio thread's job: the input handed to processSamples block by block and written
// out as it comes back (played too with --play), then the report's measurement once no
// configure dialog is open. The UI thread only reads `permille` and sets `stop` (a console
// event's handler sets `stopCause` and `stop` too); the rest
// is the audio thread's until it posts kAudioDone. Win32.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "host/host_options.h"
#include "host/wav_stream.h"
#include "plugin/dsp_module.h"

constexpr UINT kAudioDone = WM_APP + 1;      // the audio thread has finished, well or not
constexpr UINT kOpenConfigure = WM_APP + 2;  // run the plug-in's configure on the UI thread
constexpr UINT kProgress = WM_APP + 3;       // repaint the progress

struct AudioJob {
    AudioJob() : noDialogOpen(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}
    ~AudioJob() { CloseHandle(noDialogOpen); }
    AudioJob(const AudioJob&) = delete;
    AudioJob& operator=(const AudioJob&) = delete;

    HostOptions options;
    DspModule* module = nullptr;
    HWND window = nullptr;
    WavReader* input = nullptr;
    WavWriter* output = nullptr;
    std::string inputName, outputName;  // as messages name them
    const HANDLE noDialogOpen;          // manual-reset event, set while no configure dialog is up
    std::atomic<bool> stop{false};      // set when the main window is closed, or by Ctrl+C
    std::atomic<const char*> stopCause{"main window closed"};  // set before stop
    std::atomic<int> permille{0};                              // progress for the main window
    std::string error;  // these two are written before kAudioDone is posted
    std::string report;
    std::string plotSvg;  // with --plot
};

void audioThread(AudioJob* job) noexcept;
