/*
 * Checks and saves the analog output part of the Channel... dialog. Read fills every box from the
 * stored settings, and Exchange moves the boxes to and from the controls. Problem checks only the
 * fields that differ from the values Read gave, and Write stores only those. Write dereferences
 * the parsed values, so it expects Problem to have returned empty for the same initial first.
 */
#include "app/OutputFields.h"

#include "acquisition/Settings.h"
#include "actions/AnalogOutputs.h"
#include "app/ChannelNumbers.h"
#include "app/Resource.h"

namespace app {
namespace {

// One numeric box: the member it edits, how to make its settings key for a channel, the name and
// unit the error line uses, and the range it accepts.
struct Number {
    std::string OutputFields::*field;
    std::string (*key)(int);
    const char* name;
    int low, high;
    const char* unit;
};

// Problem checks the boxes in this order and reports only the first bad one; low and high share
// the name Range.
const Number kNumbers[] = {
    {&OutputFields::low, actions::LowMilliVoltsKey, "Range", 0, 5000, "millivolts from 0 to 5000"},
    {&OutputFields::high, actions::HighMilliVoltsKey, "Range", 0, 5000, "millivolts from 0 to 5000"},
    {&OutputFields::centre, actions::CentreMilliVoltsKey, "Centre", 0, 5000, "millivolts from 0 to 5000"},
    {&OutputFields::deadZone, actions::DeadZoneKey, "Dead zone", 0, 5000, "millivolts from 0 to 5000"},
    {&OutputFields::curve, actions::CurveKey, "Curve", 1, 1000, "hundredths from 1 to 1000 (100 is linear)"},
    {&OutputFields::speed, actions::SpeedKey, "Speed", 1, 100000, "pixels or notches a second, 1 or more"},
};

}  // namespace

OutputFields OutputFields::Read(int channel) {
    const actions::OutputSettings s = actions::ReadOutputSettings(channel);
    OutputFields f;
    f.output = actions::OutputName(s.output);
    // A channel that types keys shows the pointer's defaults, for a change to one.
    const actions::Calibration& c = s.calibration;
    f.low = std::to_string(c.lowMv);
    f.high = std::to_string(c.highMv);
    f.centre = std::to_string(c.centreMv);
    f.deadZone = std::to_string(c.deadZoneMv);
    f.curve = std::to_string(c.curve);
    // A keys channel has no speed of its own to show, so the box offers 800 instead of the stored
    // speed.
    f.speed = std::to_string(s.output == actions::Output::Keys ? 800 : s.speed);
    f.invert = c.invert ? 1 : 0;
    return f;
}

void OutputFields::Exchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_OUTPUT, output);
    DDX_Text(pDX, IDC_LOW_MV, low);
    DDX_Text(pDX, IDC_HIGH_MV, high);
    DDX_Text(pDX, IDC_CENTRE_MV, centre);
    DDX_Text(pDX, IDC_DEAD_ZONE, deadZone);
    DDX_Text(pDX, IDC_CURVE, curve);
    DDX_Text(pDX, IDC_SPEED, speed);
    DDX_Radio(pDX, IDC_INVERT_NO, invert);
}

std::string OutputFields::Problem(const OutputFields& initial) const {
    if (output != initial.output && !actions::ParseOutput(output))
        return "Output: give one of " + actions::OutputNames();
    // An unchanged field is not checked, so a stored value outside its range stays as it is.
    for (const Number& n : kNumbers)
        if (this->*n.field != initial.*n.field && !ParseCount(this->*n.field, n.low, n.high))
            return std::string(n.name) + ": give " + n.unit;
    return {};
}

bool OutputFields::Write(int channel, const OutputFields& initial) const {
    bool saved = true;
    if (output != initial.output)
        saved = AfxGetApp()->WriteProfileString(kSettingsSection, actions::OutputKey(channel).c_str(),
                                                actions::OutputName(*actions::ParseOutput(output)));
    for (const Number& n : kNumbers)
        if (this->*n.field != initial.*n.field)
            saved = WriteSetting(n.key(channel), *ParseCount(this->*n.field, n.low, n.high)) && saved;
    if (invert != initial.invert) saved = WriteSetting(actions::InvertKey(channel), invert) && saved;
    return saved;
}

}  // namespace app
