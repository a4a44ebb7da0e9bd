// Wave view benchmark: what drawing the waveform costs when a long wave is shown whole.
// A ten-minute stereo wave of 16-bit samples at 44.1 kHz (26.5 million frames) fills
// an 800 x 80 waveform: zoomed out, each pixel column scans about 33000 frames for
// its smallest and largest sample. It times the first picture of the range (cold: the
// scan) and a redraw of the same range (cached: the picture is reused and only the
// overlay is drawn), and the picture of a range a tenth as long.
//
//   wave_bench [cached redraws]   (default 200)
#include <windows.h>

#include <gdiplus.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/bench/ThreadClock.h"
#include "ui/instedit/wave/WaveControl.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = kRate * 600;
constexpr int kWidth = 800;
constexpr int kHeight = 80;

} // namespace

int main(int argc, char** argv)
{
    const int redraws = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        fprintf(stderr, "wave_bench: GDI+ did not start\n");
        return 1;
    }
    {
        // A sine of 220 Hz on the left and 330 Hz on the right with a slow swell.
        std::vector<int16_t> samples(static_cast<size_t>(kFrames) * 2);
        for (int i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double swell = 0.5 + 0.5 * std::sin(t * 0.3);
            samples[2 * static_cast<size_t>(i)] =
                static_cast<int16_t>(30000.0 * swell * std::sin(t * 2 * M_PI * 220));
            samples[2 * static_cast<size_t>(i) + 1] =
                static_cast<int16_t>(30000.0 * swell * std::sin(t * 2 * M_PI * 330));
        }
        const auto* data = reinterpret_cast<const uint8_t*>(samples.data());
        const tXS3WndStyle style = kPlainWndStyle;
        CWaveControl wave(&style, kWidth, kHeight, nullptr);
        wave.SetWave(data, kFrames, true, false, kRate, 0, "Ten minutes", 16);
        wave.SetMarkers(kRate * 60, kRate * 120, 1000);
        const double times[5] = {0.0, 1.0, 3.0, 6.0, 10.0};
        const double levels[5] = {0.0, 100.0, 60.0, 60.0, 0.0};
        wave.SetEnvelope(times, levels, 5, 0);
        Gdiplus::Bitmap screen(kWidth, kHeight, PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(&screen);

        double wall = WallSeconds();
        double cpu = ThreadSeconds();
        wave.Draw(&graphics, nullptr);
        const double coldWall = WallSeconds() - wall;
        const double coldCpu = ThreadSeconds() - cpu;

        wall = WallSeconds();
        cpu = ThreadSeconds();
        for (int i = 0; i < redraws; ++i)
            wave.Draw(&graphics, nullptr);
        const double cachedWall = (WallSeconds() - wall) / redraws;
        const double cachedCpu = (ThreadSeconds() - cpu) / redraws;
        const int renders = wave.GetRenderCount();

        wave.SetView(kFrames / 2, kFrames / 2 + kFrames / 10);
        wall = WallSeconds();
        wave.Draw(&graphics, nullptr);
        const double tenthWall = WallSeconds() - wall;

        const double framesPerColumn = static_cast<double>(kFrames) / kWidth;
        printf(
            "wave_bench: %d frames of 16-bit stereo (%.0f s at %d Hz) in %d x %d pixels, %.0f frames a column\n",
            kFrames, static_cast<double>(kFrames) / kRate, kRate, kWidth, kHeight, framesPerColumn);
        printf(
            "cold (scan and draw the picture, then the overlay): %.1f ms wall, %.1f ms cpu; %.2f ns per sample\n",
            coldWall * 1000.0, coldCpu * 1000.0, coldWall * 1e9 / (2.0 * kFrames));
        printf(
            "cached (same range, %d redraws): %.3f ms wall, %.3f ms cpu per redraw; pictures rendered: %d\n",
            redraws, cachedWall * 1000.0, cachedCpu * 1000.0, renders);
        printf("a tenth of the wave (one minute), cold: %.1f ms wall\n", tenthWall * 1000.0);
    }
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
