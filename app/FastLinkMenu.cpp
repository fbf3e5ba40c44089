#include "app/FastLinkMenu.h"

#include "acquisition/FastLink.h"

void AppendFastLinkItem(const FastLink& fastLink, CMenu* pSysMenu) {
    if (!pSysMenu) return;
    pSysMenu->AppendMenu(MF_STRING | (fastLink.On() ? MF_CHECKED : MF_UNCHECKED), IDM_FASTLINK,
                         "&Fast link (take each reply as soon as it is in)");
}

bool OnFastLinkCommand(FastLink& fastLink, CMenu* pSysMenu, UINT nID) {
    if ((nID & 0xFFF0) != IDM_FASTLINK) return false;
    fastLink.SetStored(!fastLink.On());
    // Read back: a change the settings file did not take is not in force.
    const bool on = fastLink.On();
    if (pSysMenu) pSysMenu->CheckMenuItem(IDM_FASTLINK, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    return true;
}
