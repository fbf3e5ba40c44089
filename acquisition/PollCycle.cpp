#include "acquisition/PollCycle.h"

#include "acquisition/Settings.h"
#include "actions/ReadingFeed.h"
#include "app/MainDialog.h"
#include "app/ModuleStatus.h"
#include "keys/KeySequence.h"

#include <cstdio>

float g_fVolts[8] = {};

namespace {
constexpr const char* kChannelFormats[8] = {"1: %02.1f", "2: %02.1f", "3: %02.1f", "4: %02.1f",
                                            "5: %02.1f", "6: %02.1f", "7: %02.1f", "8: %02.1f"};
}

void CMainDialog::OnTimer(UINT_PTR nIDEvent) {
    if (m_moduleWait.OnTimer(*this, nIDEvent)) return;
    UpdateData(TRUE);
    if (m_nRunStop == 1) return;

    unsigned char buffer[16];
    // No reply, no reading: the last readings stay on screen and no rule fires
    // on bytes that were never read.
    const bool read = ReadChannels(buffer);
    app::Module().Read(read);
    if (!read) {
        m_channelActions.NoReading();
        return;
    }

    for (int i = 0; i < 8; ++i) {
        const unsigned raw = static_cast<unsigned>(buffer[2 * i]) * 256U + buffer[2 * i + 1];
        g_fVolts[i] = RawToVolts(raw);
    }
    for (int i = 0; i < 8; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, kChannelFormats[i], static_cast<double>(g_fVolts[i]));
        m_strChannel[i] = text;
    }
    UpdateData(FALSE);
    UpdateWindow();

    // Keys typed into our own dialog would work its controls (Enter or Esc
    // ends it): while it is in front, no rule is looked at, and the reading
    // goes out as one on which nothing played.
    if (!m_typingPause.Holds(m_channelActions)) {
        // Rules live only in the settings file: read afresh, channel by channel,
        // each channel's typing finished before the next rule is read.
        for (int channel = 1; channel <= 8; ++channel) {
            const ChannelRule rule = ReadChannelRule(channel);
            // With no action keys of its own, a channel fires exactly when RuleFires says.
            if (m_channelActions.Fires(channel, rule, g_fVolts[channel - 1])) TypeChannelKey(rule.keyCode);
        }
    }
    actions::Readings().Publish(g_fVolts, m_channelActions);
}

void CMainDialog::TypeChannelKey(int keyCode) {
    // One character; a low byte of 0 gives the empty script.
    const char script[2] = {static_cast<char>(keyCode & 0xFF), '\0'};
    CKeySequence sequence(script);
    sequence.SetUseTarget(false);
    sequence.SetCaseSensitive(false);
    sequence.SetExactTitle(false);
    sequence.SetKeyDelay(true, 10);
    sequence.SetAutoActivate(true, 0);  // no effect while the gate is off
    sequence.SetTargetClass(nullptr);
    sequence.SetTargetTitle(nullptr);
    sequence.Send();
}
