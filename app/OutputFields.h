// The Channel... dialog's analog output fields: what the channel drives and
// its calibration, as the boxes show them. Only what the user changed is
// written, as for the dialog's other fields.
#pragma once

#include "platform/Afx.h"

#include <string>

namespace app {

struct OutputFields {
    std::string output, low, high, centre, deadZone, curve, speed;
    int invert = 0;  // the radio pair: 0 as wired, 1 reversed

    bool operator==(const OutputFields&) const = default;

    // What the file holds for `channel`, its defaults where it holds nothing.
    static OutputFields Read(int channel);
    void Exchange(CDataExchange* pDX);
    // What is wrong with a field changed since `initial`, as the dialog's
    // line says it; empty when nothing is.
    std::string Problem(const OutputFields& initial) const;
    // Writes the fields changed since `initial`; false when the file did not take one.
    bool Write(int channel, const OutputFields& initial) const;
};

}  // namespace app
