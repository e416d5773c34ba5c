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
#include <string>
#include <vector>

#include "validator.h"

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
        if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) && !(section->Characteristics & IMAGE_SCN_MEM_EXECUTE))
            sections.push_back({base + section->VirtualAddress, section->Misc.VirtualSize & ~size_t{7}});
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

bool subnormal(uint64_t bits) { return (bits & 0x7FF0000000000000ull) == 0 && (bits & 0x000FFFFFFFFFFFFFull) != 0; }

// Doubles that were zero right after the design and are subnormal now.
int countNewSubnormals(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after)
{
    int count = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] == 0 && subnormal(after[i])) ++count;
    return count;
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

// 1 s of full-scale noise, then up to `seconds` of silence, mono 16-bit at `rate`.
SilenceRun burstThenSilence(Plugin& plugin, TestRandom& random, int rate, double seconds)
{
    SilenceRun run;
    const int frames = 512;
    std::vector<uint8_t> block(frames * 2);
    std::fill(block.begin(), block.end(), 0);
    plugin.process(block.data(), frames, 16, 1, rate);  // designs the banks, history zero
    const std::vector<uint64_t> before = snapshot(plugin.library);

    std::vector<double> burst, silence;
    for (int done = 0; done < rate; done += frames) {
        fillNoise(block.data(), block.size(), random);
        const double start = nowSeconds();
        plugin.process(block.data(), frames, 16, 1, rate);
        burst.push_back(nowSeconds() - start);
    }
    run.burstMedian = median(burst);
    const long total = static_cast<long>(seconds * rate / frames);
    int slowInARow = 0;
    for (long n = 0; n < total; ++n) {
        std::fill(block.begin(), block.end(), 0);
        const double start = nowSeconds();
        plugin.process(block.data(), frames, 16, 1, rate);
        const double took = nowSeconds() - start;
        silence.push_back(took);
        run.silentSeconds += static_cast<double>(frames) / rate;
        // Ten times the burst's median, block after block: the arithmetic has gone subnormal.
        slowInARow = took > 10.0 * run.burstMedian ? slowInARow + 1 : 0;
        if (slowInARow >= 16) {
            run.crawlBlocks = slowInARow;
            break;
        }
        // Some processors barely slow down on subnormals, so look at the state itself too,
        // every half second of audio: new subnormal doubles in the library's data are the crawl.
        if (n % (rate / frames / 2) == 0) {
            const std::vector<uint64_t> now = snapshot(plugin.library);
            const int found = countNewSubnormals(before, now);
            run.residual = 0;
            for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
                double d;
                memcpy(&d, &now[i], sizeof d);
                if (before[i] == 0 && std::isfinite(d) && std::fabs(d) < 1e-200) run.residual = std::max(run.residual, std::fabs(d));
            }
            if (found > run.subnormalWords) run.subnormalWords = found;
            if (found && run.firstSubnormalAt < 0) run.firstSubnormalAt = run.silentSeconds;
        }
    }
    for (size_t i = 0; i < block.size(); ++i) run.outputZero = run.outputZero && block[i] == 0;
    run.lateMedian = median(std::vector<double>(silence.begin() + static_cast<long>(silence.size() * 3 / 4), silence.end()));
    run.worst = percentile(silence, 1.0);

    return run;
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

void storeAll(int mode, int hundredths)
{
    int all[32];
    std::fill(all, all + 32, hundredths);
    storeSettings(mode, all, 32);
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

}  // namespace

void testExtremes(const Options& options, Report& report, TestRandom& random)
{
    // ---- a loud burst, then long silence --------------------------------------------------
    {
        reg::deleteKey();
        storeAll(5, 1800);  // +18 dB everywhere: the poles nearest the unit circle, slowest decay
        Plugin plugin;
        if (!plugin.load(options, report)) return;
        plugin.init();
        pumpMessages(2);
        // At 44.1 kHz the lowest band at +18 dB needs about 180 s to fall from full scale to
        // the smallest normal double and 10 s more through the subnormals; give it more than
        // that.
        const double seconds = options.level >= 10 ? 900.0 : 300.0;
        setPhase("burst then silence");
        const SilenceRun run = burstThenSilence(plugin, random, 44100, seconds);
        report.expect(run.crawlBlocks == 0,
                      "silence after a burst ran at over 10x the burst's block time for %d blocks in a row after "
                      "%.0f s of silence: the filter state crawls through subnormal numbers",
                      run.crawlBlocks, run.silentSeconds);
        report.expect(run.lateMedian <= 3.0 * run.burstMedian + 20e-6,
                      "late silence takes %.3f ms per block against %.3f ms in the burst", run.lateMedian * 1e3,
                      run.burstMedian * 1e3);
        report.expect(run.subnormalWords == 0,
                      "the filter state decays through subnormal numbers: %d doubles of the library's state "
                      "subnormal at once, from %.1f s of silence on",
                      run.subnormalWords, run.firstSubnormalAt);
        report.expect(run.outputZero, "silence does not come out as silence after %.0f s", run.silentSeconds);
        report.note("burst %.3f ms/block, late silence %.3f ms/block, worst %.3f ms, %.0f s of silence, %d subnormal "
                    "state words, state left at |x| <= %.3g (subnormal arithmetic costs %.1fx here)",
                    run.burstMedian * 1e3, run.lateMedian * 1e3, run.worst * 1e3, run.silentSeconds,
                    run.subnormalWords, run.residual, subnormalSlowdown());
        plugin.unload();
    }

    // ---- rates at which the top bands lie at or above half the rate --------------------------
    // Those bands pass their input through (the peaking design has no stable filter there),
    // so noise followed by silence must come out as silence at every rate.
    {
        reg::deleteKey();
        std::string unstable;
        const int rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
        for (int rate : rates) {
            Plugin plugin;
            if (!plugin.load(options, report)) return;
            plugin.init();
            std::vector<uint8_t> block(static_cast<size_t>(rate) * 2 * 2);
            fillNoise(block.data(), block.size(), random);
            plugin.process(block.data(), rate, 16, 2, rate);
            std::fill(block.begin(), block.end(), 0);
            for (int second = 0; second < 3; ++second) plugin.process(block.data(), rate, 16, 2, rate);
            if (!std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }))
                unstable += (unstable.empty() ? "" : ", ") + std::to_string(rate);
            plugin.unload();
        }
        if (report.expect(unstable.empty(), "32 bands at 0 dB stay stuck at a limit after noise at %s Hz",
                          unstable.c_str()))
            report.note("noise then silence comes back silent at all 9 rates");
    }

    // ---- every band at +18 and at -18 dB, full-scale noise -----------------------------------
    long clipped = 0;
    for (int sign = -1; sign <= 1; sign += 2) {
        reg::deleteKey();
        storeAll(random.uniform(0, 5), 1800 * sign);
        Settings expected;
        loadLikePlugin(expected);
        Plugin plugin;
        if (!plugin.load(options, report)) return;
        plugin.init();
        ReferencePath reference(expected);
        const int bitsList[] = {8, 16, 24, 32};
        for (int round = 0; round < scaled(options, 12, 40); ++round) {
            const int bits = bitsList[round % 4];
            const int frames = random.uniform(256, 4096);
            if (!runAndCompare(plugin, reference, random, report, frames, bits, 2, 44100, Material::edgeCodes,
                               sign > 0 ? "+18 dB everywhere" : "-18 dB everywhere"))
                break;
            // Count the clipping on a block of our own.
            std::vector<uint8_t> block(static_cast<size_t>(frames) * 2 * bits / 8);
            fillNoise(block.data(), block.size(), random);
            std::vector<uint8_t> copy = block;
            plugin.process(block.data(), frames, bits, 2, 44100);
            reference.process(copy.data(), frames, bits, 2, 44100);
            report.expect(block == copy, "%+d dB everywhere, %d bits: differs from the reference", 18 * sign, bits);
            if (sign > 0) clipped += countAtLimits(block, bits);
        }
        plugin.unload();
    }
    report.expect(clipped > 0, "+18 dB on full-scale noise never reached the clip limits");

    // ---- stored gains far beyond the range, then sane ones again -------------------------------
    const char* wild[] = {"20000", "-20000", "1801", "-1801", "99999999", "-99999999"};
    int recovered = 0;
    for (const char* text : wild) {
        reg::deleteKey();
        reg::writeText("Mode", std::to_string(random.uniform(0, 5)));
        for (int band = 0; band < 32; ++band)
            reg::writeText(reg::bandName(band).c_str(), random.next() % 4 ? text : std::to_string(random.uniform(-1800, 1800)));
        Settings expected;
        loadLikePlugin(expected);
        expectGainsWithinTravel(expected, report, text);
        Plugin plugin;
        if (!plugin.load(options, report)) return;
        plugin.init();
        ReferencePath reference(expected);
        char context[64];
        snprintf(context, sizeof context, "gains of \"%s\"", text);
        for (int round = 0; round < 6; ++round)
            if (!runAndCompare(plugin, reference, random, report, random.uniform(500, 3000), round % 2 ? 16 : 8,
                               random.uniform(1, 2), 44100, Material::noise, context))
                break;

        // Sane gains return through the registry and quit/init; the banks keep their history.
        for (int band = 0; band < 32; ++band) reg::writeText(reg::bandName(band).c_str(), "0");
        plugin.quit();
        plugin.init();
        setPhase("%s: recovery", context);
        const int frames = 4410;
        std::vector<uint8_t> block(frames * 2 * 2);
        double silentFor = 0, waited = 0;
        while (waited < 120.0 && silentFor < 1.0) {
            std::fill(block.begin(), block.end(), 0);
            plugin.process(block.data(), frames, 16, 2, 44100);
            const bool silent = std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; });
            silentFor = silent ? silentFor + 0.1 : 0;
            waited += 0.1;
        }
        int stuck = 0;
        for (int round = 0; round < 10; ++round) {
            fillNoise(block.data(), block.size(), random);
            plugin.process(block.data(), frames, 16, 2, 44100);
            stuck += countAtLimits(block, 16);
        }
        const bool ok = silentFor >= 1.0 && stuck < frames * 2 * 10 / 100;
        recovered += ok;
        report.expect(ok,
                      "after gains of \"%s\" and sane gains again the output did not recover within 120 s of audio "
                      "(silence %s, %d of %d noise samples at the limits)",
                      text, silentFor >= 1.0 ? "reached" : "never reached", stuck, frames * 2 * 10);
        plugin.unload();
    }
    report.note("%ld samples clipped at +18 dB, %d of %u wild gain sets recovered", clipped, recovered,
                static_cast<unsigned>(sizeof wild / sizeof wild[0]));
}

}  // namespace validator
