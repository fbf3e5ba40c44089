// The main dialog's timer handler: the poll tick.
#include "acquisition/PollCycle.h"
#include "acquisition/Settings.h"
#include "app/MainDialog.h"
#include "platform/ProfileReading.h"

void CMainDialog::OnTimer(UINT_PTR nIDEvent) {
    // The reading's edge: the settings file is looked at once for the tick,
    // and again only after a key or a wait of its own.
    const platform::ProfileReading reading;
    if (m_moduleWait.OnTimer(*this, nIDEvent)) return;
    if (m_analogOutputs.OnTimer(nIDEvent)) return;
    UpdateData(TRUE);
    if (m_nRunStop == 1) return;

    unsigned char buffer[16];
    // No reply, no reading: the last readings stay on screen and no rule fires
    // on bytes that were never read.
    const bool read = ReadChannels(buffer);
    m_moduleStatus.Read(read);
    if (!read) {
        m_channelActions.NoReading();
        return;
    }

    DecodeReading(buffer);
    for (int i = 0; i < 8; ++i) m_strChannel[i] = ChannelText(i + 1, g_fVolts[i]);
    UpdateData(FALSE);
    UpdateWindow();

    // Pointer, wheel, buttons and axes go on while our own window is in
    // front: for some users a channel is the only way to reach Stop.
    const unsigned analog = m_analogOutputs.Reading(g_fVolts);
    // Keys typed into our own dialog would work its controls (Enter or Esc
    // ends it): while it is in front, no rule is looked at, and the reading
    // goes out as one on which nothing played.
    if (!m_typingPause.Holds(m_channelActions)) {
        // Rules live only in the settings file: read afresh, channel by channel,
        // each channel's typing finished before the next rule is read.
        for (int channel = 1; channel <= 8; ++channel) {
            if (analog >> (channel - 1) & 1U) continue;
            const ChannelRule rule = ReadChannelRule(channel);
            // With no action keys of its own, a channel fires exactly when RuleFires says.
            if (m_channelActions.Fires(channel, rule, g_fVolts[channel - 1])) TypeChannelKey(rule.keyCode);
        }
    }
    m_readings.Publish(g_fVolts, m_channelActions);
}

void CMainDialog::TypeChannelKey(int keyCode) { PlayChannelKey(keyCode); }
