// The main dialog's device operations: the link's exchanges are the device
// link's; the dialog arms its poll timer when an open succeeds.
#include "acquisition/DeviceLink.h"
#include "app/MainDialog.h"
#include "app/Resource.h"

int CMainDialog::OpenDevice() {
    const int result = m_deviceLink.Open();
    if (result == kOpenOk) SetTimer(POLL_TIMER_ID, 100);
    return result;
}

int CMainDialog::PingDevice() { return m_deviceLink.Ping(); }

bool CMainDialog::ReadChannels(unsigned char* buffer) { return m_deviceLink.Read(buffer); }

void CMainDialog::CloseDevice() { m_deviceLink.Close(); }
