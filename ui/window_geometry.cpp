#include "window_geometry.h"

#include "engine/band_layouts.h"

double gainAtY(unsigned y, double maxGain)
{
    // The product is formed in this order (2y, times max, times 0.01): the knob rows depend
    // on the exact double (17.64 dB for y = 1 draws its knob at row 0, not 1).
    double gain = maxGain - static_cast<double>(2 * static_cast<int>(y)) * maxGain * 0.01;
    if (gain < -maxGain) gain = -maxGain;
    if (gain > maxGain) gain = maxGain;
    return gain;
}

int knobTopForGain(double gain, double maxGain)
{
    return static_cast<int>((maxGain - gain) / (maxGain + maxGain) * kKnobTravel);
}

char* bandLabelText(int mode, int band, char* text, size_t size)
{
    return formatBandLabel(static_cast<uint32_t>(labelHz[mode][band]), text, size);
}
