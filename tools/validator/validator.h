// mveq_validate: loads dsp_mveq.dll exactly as a host does and holds it to a battery of
// numbered tests. Everything here runs on the validator's main thread unless a function
// says otherwise; the plug-in's window belongs to that thread too.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/dsp_module.h"
#include "tests/test_signals.h"

namespace validator {

// ---- options and reporting ----------------------------------------------------------

struct Options {
    int level = 5;            // 1 to 10: more cycles, more cases, fuzzing from 6 up
    uint64_t seed = 0;        // printed at the start; --seed replays a run
    std::string dllPath;      // dsp_mveq.dll beside the validator unless --dll
    std::vector<int> only;    // --test N (repeatable): run just these
    bool verbose = false;
};

// Scales a count with the level: `atFive` at level 5, `atTen` at level 10, linear between
// and below (never under 1).
int scaled(const Options& options, int atFive, int atTen);

// The outcome of one numbered test: failures, skipped sub-checks and figures to report.
class Report {
public:
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void skip(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Records a failure when ok is false; returns ok so callers can stop early.
    bool expect(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int failures() const { return failureCount; }
    const std::vector<std::string>& failureTexts() const { return failuresShown; }
    const std::vector<std::string>& skipped() const { return skips; }
    const std::vector<std::string>& notes() const { return figures; }

private:
    int failureCount = 0;
    std::vector<std::string> failuresShown;  // the first few, enough to replay and look
    std::vector<std::string> skips;
    std::vector<std::string> figures;
};

std::string formatText(const char* format, va_list args);

// What the battery is doing right now, for the crash and hang reports.
void setPhase(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* currentPhase();

// ---- the host side ---------------------------------------------------------------------

// The validator's own main window: the owner of the plug-in's windows and dialog.
HWND hostWindow();
// Dispatches this thread's messages for about ms milliseconds (at least one pass).
void pumpMessages(int ms);

// One load of the library, driven through its records as a host does.
struct Plugin {
    HMODULE library = nullptr;
    DspHeader* header = nullptr;
    DspModule* module = nullptr;
    bool initialised = false;

    // LoadLibraryA, the export, getModule(0), parentWindow and moduleInstance filled in.
    bool load(const Options& options, Report& report);
    int init();
    void configure();
    void quit();
    // quit (if init ran) and FreeLibrary.
    void unload();
    int process(void* samples, int frames, int bits, int channels, int rate)
    {
        return module->processSamples(module, samples, frames, bits, channels, rate);
    }
};

// The plug-in's equalizer windows of this process ("MV_EQ"), oldest first is not promised.
std::vector<HWND> equalizerWindows();

// GDI objects of this process, by the best real count this system offers; -1 when none
// moves when objects are created. `method` names the count used.
long gdiObjectCount();
const char* gdiCountMethod();
std::string gdiObjectKinds();  // "12 bitmap 3 dc ..." where the count can tell kinds apart
long userObjectCount();  // -1 when the system's count does not move
int topLevelWindowCount();

// ---- the band-count dialog, driven from a second thread ---------------------------------

struct DialogScript {
    int pick = -1;             // layout index to click, -1 to click none
    bool pressEscape = false;  // Escape first: the dialog must stay open
    int pickFirst = -1;        // a radio button clicked before `pick`
    // Results, filled by the driver:
    bool sawDialog = false;
    bool ownedByHost = false;
    int initiallyChecked = -2;  // layout index whose radio was marked when it opened; -1 none
    int checkedCount = 0;       // radio buttons marked when it opened
    bool survivedEscape = true;
    bool closedByOk = false;
    std::string problem;
};

// Calls module->configure on this thread while a second thread plays `script` on the
// dialog. Returns false when configure showed no dialog at all.
bool runConfigure(Plugin& plugin, DialogScript& script);
// The same around any call that opens the dialog modally on this thread.
bool runDialog(const std::function<void()>& openDialog, DialogScript& script);

// ---- registry ------------------------------------------------------------------------

namespace reg {
void deleteKey();
bool keyExists();
void writeText(const char* name, const std::string& text);  // REG_SZ with its NUL
void writeRaw(const char* name, DWORD type, const void* data, DWORD size);
void deleteValue(const char* name);
bool readRaw(const char* name, std::vector<BYTE>& data, DWORD* type = nullptr);
std::string readText(const char* name);  // "<missing>" when absent
// Every value name under the key.
std::vector<std::string> valueNames();
std::string bandName(int band);
}  // namespace reg

// ---- what the plug-in should hold: the settings rules and the plain audio reference ----

struct Settings {
    int mode = 5;
    double gains[32] = {};
    int bands() const;
};

// The text rule of a stored value: 10-byte buffer offered as 9 bytes, scanf("%d")-style.
bool parseStored(const std::vector<BYTE>& data, bool present, int& value);
// What loadSettings makes of the key as it is now, starting from `settings`.
void loadLikePlugin(Settings& settings);
// Whatever text was stored, every band in use must hold a gain within +-18 dB (the audio
// then shows the plug-in holds exactly the model).
void expectGainsWithinTravel(const Settings& settings, Report& report, const char* context);
// The text saveGains writes for a gain.
std::string gainText(double gainDb);
// The gain a left-button edit at height y sets, clamped to +-18 dB.
double gainForHeight(unsigned y);

// Writes mode and gains (hundredths) as REG_SZ texts; bands beyond the layout too.
void storeSettings(int mode, const int* hundredths, int count);

// One channel's plain peaking cascade, written from the filter rules without the engine.
struct PlainBank {
    int usedBands = 0;
    int bandsBelowNyquist = 0;  // bands from here on lie at or above half the rate: pass-through
    double alpha[32] = {}, cosw[32] = {};
    double a1[32] = {}, negA2[32] = {}, b0[32] = {}, b2[32] = {};
    double x[32][3] = {}, y[32][3] = {};

    void design(int mode, int sampleRate);
    void setBandGain(int band, double gainDb);
    double processSample(double v);
};

// The whole audio path as the plug-in documents it: banks designed on the first block,
// rebuilt on a change of sample rate, widths 8/16/24/32 and 1 or 2 channels filtered,
// anything else untouched.
struct ReferencePath {
    Settings settings;
    PlainBank left, right;
    bool designed = false;
    int rate = 0;

    explicit ReferencePath(const Settings& s) : settings(s) {}
    void applyGains();
    // Settings published anew: same history, new gains (and a redesign if the layout moved).
    void publish(const Settings& s);
    int process(uint8_t* samples, int frames, int bits, int channels, int sampleRate);
};

bool knownFormat(int bits, int channels);
int bytesPerSample(int bits);  // of a known width
// Sample limits of a width: the most negative code must never be written.
int64_t forbiddenCode(int bits);
int64_t readCode(const uint8_t* p, int bits);

// A block with guard bytes before it and, after it, either guard bytes or (againstPage)
// an inaccessible page, so that a write past either end is seen and a read past the end
// faults.
class GuardedBlock {
public:
    GuardedBlock(size_t bytes, uint32_t guardSeed, bool againstPage = false);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* data() { return block; }
    size_t size() const { return bytes; }
    bool guardsIntact() const;

private:
    uint8_t* base = nullptr;
    size_t reserved = 0;
    uint8_t* block = nullptr;
    size_t bytes = 0;
    uint8_t pattern = 0;
    size_t trailingGuard = 0;
};

enum class Material { noise, silence, sine, edgeCodes };

// One block through the plug-in and the reference at once. Checks the result, the guards,
// the forbidden codes and, for a known format, bit-identity with the reference; an unknown
// format must come back untouched. Returns false (reported) on the first problem.
bool runAndCompare(Plugin& plugin, ReferencePath& reference, TestRandom& random, Report& report, int frames,
                   int bits, int channels, int rate, Material material, const char* context);
extern long long comparedSamples;  // samples compared so far, for the figures

// An audio thread that plays noise blocks (16-bit stereo) without pause until stopped,
// timing each block and counting wrong results and forbidden codes.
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

// Full-scale-ish random material for a block of a known or unknown format.
void fillNoise(uint8_t* p, size_t bytes, TestRandom& random);

// ---- timing --------------------------------------------------------------------------

double nowSeconds();
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// ---- the tests -------------------------------------------------------------------------

void testLifecycle(const Options&, Report&, TestRandom&);
void testFormats(const Options&, Report&, TestRandom&);
void testAutomation(const Options&, Report&, TestRandom&);
void testExtremes(const Options&, Report&, TestRandom&);
void testStoredState(const Options&, Report&, TestRandom&);
void testHostileMessages(const Options&, Report&, TestRandom&);
void testAudioPathImports(const Options&, Report&, TestRandom&);
void testHostAbi(const Options&, Report&, TestRandom&);

}  // namespace validator
