#include "app/FastLinkMenu.h"

#include "acquisition/FastLink.h"

void AppendFastLinkItem(CMenu* pSysMenu) {
    if (!pSysMenu) return;
    pSysMenu->AppendMenu(MF_STRING | (FastLinkOn() ? MF_CHECKED : MF_UNCHECKED), IDM_FASTLINK,
                         "&Fast link (take each reply as soon as it is in)");
}

bool OnFastLinkCommand(CMenu* pSysMenu, UINT nID) {
    if ((nID & 0xFFF0) != IDM_FASTLINK) return false;
    SetFastLinkStored(!FastLinkOn());
    // Read back: a change the settings file did not take is not in force.
    const bool on = FastLinkOn();
    if (pSysMenu) pSysMenu->CheckMenuItem(IDM_FASTLINK, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    return true;
}
