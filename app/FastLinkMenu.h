// The fast link's check item in the window's system menu.
#pragma once

#include "platform/Afx.h"

class FastLink;

inline constexpr unsigned IDM_FASTLINK = 0x0020;

// After the About item: the item, checked when the fast link is on.
void AppendFastLinkItem(const FastLink& fastLink, CMenu* pSysMenu);
// True when nID was the item: the stored key is turned over and the check follows.
bool OnFastLinkCommand(FastLink& fastLink, CMenu* pSysMenu, UINT nID);
