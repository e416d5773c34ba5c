// Test 4: denormals and extremes. A loud burst followed by long silence must not slow the
// audio down (filter state decaying through subnormal numbers) and must leave the state at
// zero; every band at +18 or -18 dB with full-scale noise clips and never wraps; stored
// gains far beyond the range load as the ends of the knobs' travel (+-18 dB), so the output
// is exactly that of +-18 dB, and it recovers once sane gains return.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "block_check.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

// The library's writable sections (its static data: banks, settings, state).
std::vector<std::pair<uint8_t*, size_t>> writableSections(HMODULE library)
{
    std::vector<std::pair<uint8_t*, size_t>> sections;
    auto* base = reinterpret_cast<uint8_t*>(library);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) &&
            !(section->Characteristics & IMAGE_SCN_MEM_EXECUTE))
            sections.push_back(
                {base + section->VirtualAddress, section->Misc.VirtualSize & ~size_t{7}});
    return sections;
}

std::vector<uint64_t> snapshot(HMODULE library)
{
    std::vector<uint64_t> words;
    for (auto& [start, size] : writableSections(library)) {
        const size_t old = words.size();
        words.resize(old + size / 8);
        memcpy(&words[old], start, size / 8 * 8);
    }
    return words;
}

bool subnormal(uint64_t bits)
{
    return (bits & 0x7FF0000000000000ull) == 0 && (bits & 0x000FFFFFFFFFFFFFull) != 0;
}

struct SilenceRun {
    double burstMedian = 0, lateMedian = 0, worst = 0;
    int crawlBlocks = 0;
    double silentSeconds = 0;
    bool outputZero = true;
    int subnormalWords = 0;  // the most seen at once
    double firstSubnormalAt = -1;
    double residual = 0;  // the largest tiny value left in the state at the end
};

// Doubles that were zero right after the design: how many are subnormal now, and the
// largest tiny value among them.
void scanState(const std::vector<uint64_t>& before, HMODULE library, SilenceRun& silence)
{
    const std::vector<uint64_t> now = snapshot(library);
    int found = 0;
    silence.residual = 0;
    for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
        if (before[i] != 0) continue;
        found += subnormal(now[i]);
        double d;
        memcpy(&d, &now[i], sizeof d);
        if (std::isfinite(d) && std::fabs(d) < 1e-200)
            silence.residual = std::max(silence.residual, std::fabs(d));
    }
    if (found > silence.subnormalWords) silence.subnormalWords = found;
    if (found && silence.firstSubnormalAt < 0) silence.firstSubnormalAt = silence.silentSeconds;
}

double timedBlock(Plugin& plugin, std::vector<uint8_t>& block, int frames, int rate)
{
    const double start = nowSeconds();
    plugin.process(block.data(), frames, 16, 1, rate);
    return nowSeconds() - start;
}

// 1 s of full-scale noise, then up to `seconds` of silence, mono 16-bit at `rate`.
SilenceRun burstThenSilence(Plugin& plugin, TestRandom& random, int rate, double seconds)
{
    SilenceRun silence;
    const int frames = 512;
    std::vector<uint8_t> block(frames * 2, 0);
    plugin.process(block.data(), frames, 16, 1, rate);  // designs the banks, history zero
    const std::vector<uint64_t> before = snapshot(plugin.library);

    std::vector<double> burst, quiet;
    for (int done = 0; done < rate; done += frames) {
        fillNoise(block.data(), block.size(), random);
        burst.push_back(timedBlock(plugin, block, frames, rate));
    }
    silence.burstMedian = median(burst);
    const long total = static_cast<long>(seconds * rate / frames);
    int slowInARow = 0;
    for (long n = 0; n < total; ++n) {
        std::fill(block.begin(), block.end(), 0);
        const double took = timedBlock(plugin, block, frames, rate);
        quiet.push_back(took);
        silence.silentSeconds += static_cast<double>(frames) / rate;
        // Ten times the burst's median, block after block: the arithmetic has gone subnormal.
        slowInARow = took > 10.0 * silence.burstMedian ? slowInARow + 1 : 0;
        if (slowInARow >= 16) {
            silence.crawlBlocks = slowInARow;
            break;
        }
        // Some processors barely slow down on subnormals, so look at the state itself too,
        // every half second of audio: new subnormal doubles in the library's data are the crawl.
        if (n % (rate / frames / 2) == 0) scanState(before, plugin.library, silence);
    }
    for (size_t i = 0; i < block.size(); ++i)
        silence.outputZero = silence.outputZero && block[i] == 0;
    silence.lateMedian = median(
        std::vector<double>(quiet.begin() + static_cast<long>(quiet.size() * 3 / 4), quiet.end()));
    silence.worst = percentile(quiet, 1.0);
    return silence;
}

int countAtLimits(const std::vector<uint8_t>& block, int bits)
{
    const int width = bits / 8;
    const int64_t top = bits == 8 ? 255 : (int64_t{1} << (bits - 1)) - 1;
    const int64_t bottom = bits == 8 ? 1 : -top;
    int count = 0;
    for (size_t i = 0; i + width <= block.size(); i += width) {
        const int64_t code = readCode(&block[i], bits);
        count += code == top || code == bottom;
    }
    return count;
}

bool allZero(const std::vector<uint8_t>& block)
{
    return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; });
}

// How much slower this processor is on subnormal operands than on normal ones: the block
// times can only show a crawl where this is well above 1.
double subnormalSlowdown()
{
    const unsigned savedMode = _mm_getcsr();
    _mm_setcsr(savedMode & ~0x8040u);  // gradual underflow, as without any handling
    volatile double tiny = 1e-310, normal = 1e-300;
    double a = tiny, b = normal;
    const double t0 = nowSeconds();
    for (int i = 0; i < 2000000; ++i) a = a * 0.9999999 + tiny * 1e-3;
    const double t1 = nowSeconds();
    for (int i = 0; i < 2000000; ++i) b = b * 0.9999999 + normal * 1e-3;
    const double t2 = nowSeconds();
    _mm_setcsr(savedMode);
    tiny = a + b;
    return (t1 - t0) / (t2 - t1);
}

// +18 dB everywhere (the poles nearest the unit circle, slowest decay), a loud burst, then
// long silence: no crawl through subnormal numbers, in time or in the state, and silence out.
bool silenceAfterBurst(const TestRun& run)
{
    Plugin plugin;
    Settings model;
    if (!startFromStored(
            run, [] { storeAll(5, 1800); }, plugin, model))
        return false;
    pumpMessages(2);
    // At 44.1 kHz the lowest band at +18 dB needs about 180 s to fall from full scale to
    // the smallest normal double and 10 s more through the subnormals; give it more than that.
    const double seconds = run.options.level >= 10 ? 900.0 : 300.0;
    setPhase("burst then silence");
    const SilenceRun s = burstThenSilence(plugin, run.random, 44100, seconds);
    Report& report = run.report;
    report.expect(
        s.crawlBlocks == 0,
        "silence after a burst ran at over 10x the burst's block time for %d blocks in "
        "a row after %.0f s of silence: the filter state crawls through subnormal numbers",
        s.crawlBlocks, s.silentSeconds);
    report.expect(s.lateMedian <= 3.0 * s.burstMedian + 20e-6,
                  "late silence takes %.3f ms per block against %.3f ms in the burst",
                  s.lateMedian * 1e3, s.burstMedian * 1e3);
    report.expect(s.subnormalWords == 0,
                  "the filter state decays through subnormal numbers: %d doubles of the library's "
                  "state subnormal at once, from %.1f s of silence on",
                  s.subnormalWords, s.firstSubnormalAt);
    report.expect(s.outputZero, "silence does not come out as silence after %.0f s",
                  s.silentSeconds);
    report.note(
        "burst %.3f ms/block, late silence %.3f ms/block, worst %.3f ms, %.0f s of "
        "silence, %d subnormal state words, state left at |x| <= %.3g (subnormal "
        "arithmetic costs %.1fx here)",
        s.burstMedian * 1e3, s.lateMedian * 1e3, s.worst * 1e3, s.silentSeconds, s.subnormalWords,
        s.residual, subnormalSlowdown());
    plugin.unload();
    return true;
}

// At 8 to 32 kHz the top bands lie at or above half the rate and pass their input through
// (the peaking design has no stable filter there), so noise followed by silence must come
// out as silence at every rate.
bool silenceAtEveryRate(const TestRun& run)
{
    std::string unstable;
    registry::deleteSettingsKey();
    for (int rate : kSampleRates) {
        Plugin plugin;
        if (!plugin.load(run)) return false;
        plugin.init();
        std::vector<uint8_t> block(static_cast<size_t>(rate) * 2 * 2);
        fillNoise(block.data(), block.size(), run.random);
        plugin.process(block.data(), rate, 16, 2, rate);
        std::fill(block.begin(), block.end(), 0);
        for (int second = 0; second < 3; ++second) plugin.process(block.data(), rate, 16, 2, rate);
        if (!allZero(block)) unstable += (unstable.empty() ? "" : ", ") + std::to_string(rate);
        plugin.unload();
    }
    if (run.report.expect(unstable.empty(),
                          "32 bands at 0 dB stay stuck at a limit after noise at %s Hz",
                          unstable.c_str()))
        run.report.note("noise then silence comes back silent at all %d rates", kSampleRateCount);
    return true;
}

// Every band at +18 (sign 1) or -18 dB (sign -1), edge codes and full-scale noise: clipped,
// never wrapped, bit-identical with the reference. Returns the samples clipped, -1 when the
// library did not load.
long clipAtExtremeGains(const TestRun& run, int sign)
{
    Plugin plugin;
    Settings expected;
    const int mode = run.random.uniform(0, 5);
    if (!startFromStored(
            run, [&] { storeAll(mode, 1800 * sign); }, plugin, expected))
        return -1;
    ReferencePath reference(expected);
    const int bitsList[] = {8, 16, 24, 32};
    long clipped = 0;
    for (int round = 0; round < scaled(run.options, 12, 40); ++round) {
        BlockSpec spec = stereoNoise(run.random.uniform(256, 4096), 44100);
        spec.bits = bitsList[round % 4];
        spec.material = Material::edgeCodes;
        if (!runAndCompare(run, plugin, reference, spec,
                           sign > 0 ? "+18 dB everywhere" : "-18 dB everywhere"))
            break;
        // Count the clipping on a block of our own.
        std::vector<uint8_t> block(static_cast<size_t>(spec.frames) * 2 * spec.bits / 8);
        fillNoise(block.data(), block.size(), run.random);
        std::vector<uint8_t> copy = block;
        plugin.process(block.data(), spec.frames, spec.bits, 2, 44100);
        reference.process(copy.data(), spec.frames, spec.bits, 2, 44100);
        run.report.expect(block == copy, "%+d dB everywhere, %d bits: differs from the reference",
                          18 * sign, spec.bits);
        clipped += countAtLimits(block, spec.bits);
    }
    plugin.unload();
    return clipped;
}

struct Recovery {
    bool silenceReached = false;
    int stuck = 0, noiseSamples = 0;  // noise samples at the limits afterwards, of all
    bool ok() const { return silenceReached && stuck < noiseSamples / 100; }
};

// Silence until it comes out as silence for a second (within 120 s of audio), then noise,
// which must no longer stick at the limits.
Recovery recoverFromSilence(Plugin& plugin, TestRandom& random)
{
    const int frames = 4410;
    std::vector<uint8_t> block(frames * 2 * 2);
    double silentFor = 0, waited = 0;
    while (waited < 120.0 && silentFor < 1.0) {
        std::fill(block.begin(), block.end(), 0);
        plugin.process(block.data(), frames, 16, 2, 44100);
        silentFor = allZero(block) ? silentFor + 0.1 : 0;
        waited += 0.1;
    }
    Recovery recovery;
    recovery.silenceReached = silentFor >= 1.0;
    for (int round = 0; round < 10; ++round) {
        fillNoise(block.data(), block.size(), random);
        plugin.process(block.data(), frames, 16, 2, 44100);
        recovery.stuck += countAtLimits(block, 16);
        recovery.noiseSamples += frames * 2;
    }
    return recovery;
}

// Stored gains of `text` in most bands (sane ones in the rest) load as +-18 dB and play
// exactly as the reference; then sane gains return through the registry and quit/init, the
// banks keeping their history, and the output must recover. Returns whether it did; false
// too when the library did not load.
bool wildGainsThenSane(const TestRun& run, const char* text)
{
    TestRandom& random = run.random;
    const auto store = [&] {
        registry::writeString("Mode", std::to_string(random.uniform(0, 5)));
        for (int band = 0; band < 32; ++band)
            registry::writeString(
                registry::bandName(band).c_str(),
                random.next() % 4 ? text : std::to_string(random.uniform(-1800, 1800)));
    };
    Plugin plugin;
    Settings expected;
    if (!startFromStored(run, store, plugin, expected)) return false;
    expectGainsWithinTravel(expected, run.report, text);
    ReferencePath reference(expected);
    char context[64];
    snprintf(context, sizeof context, "gains of \"%s\"", text);
    const auto eightOrSixteenBits = [&](int round) {
        BlockSpec spec = stereoNoise(random.uniform(500, 3000), 44100);
        spec.bits = round % 2 ? 16 : 8;
        spec.channels = random.uniform(1, 2);
        return spec;
    };
    compareBlocks(run, plugin, reference, 6, eightOrSixteenBits, context);

    for (int band = 0; band < 32; ++band)
        registry::writeString(registry::bandName(band).c_str(), "0");
    plugin.quit();
    plugin.init();
    setPhase("%s: recovery", context);
    const Recovery recovery = recoverFromSilence(plugin, random);
    run.report.expect(recovery.ok(),
                      "after gains of \"%s\" and sane gains again the output did not recover "
                      "within 120 s of audio (silence %s, %d of %d noise samples at the limits)",
                      text, recovery.silenceReached ? "reached" : "never reached", recovery.stuck,
                      recovery.noiseSamples);
    plugin.unload();
    return recovery.ok();
}

}  // namespace

void testExtremes(const TestRun& run)
{
    if (!silenceAfterBurst(run) || !silenceAtEveryRate(run)) return;
    long clipped = 0;
    for (int sign = -1; sign <= 1; sign += 2) {
        const long count = clipAtExtremeGains(run, sign);
        if (count < 0) return;
        if (sign > 0) clipped += count;
    }
    run.report.expect(clipped > 0, "+18 dB on full-scale noise never reached the clip limits");

    const char* const wild[] = {"20000", "-20000", "1801", "-1801", "99999999", "-99999999"};
    int recovered = 0;
    for (const char* text : wild) recovered += wildGainsThenSane(run, text);
    run.report.note("%ld samples clipped at +18 dB, %d of %u wild gain sets recovered", clipped,
                    recovered, static_cast<unsigned>(std::size(wild)));
}

}  // namespace validator
