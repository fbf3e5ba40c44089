/*
 * Builds the About dialog from its template; it has no fields to exchange and no handlers.
 */
#include "app/AboutBox.h"

#include "app/Resource.h"
#include "app/Resources.h"

CAboutBox::CAboutBox() : CDialog(IDD_ABOUT) { UseAppResources(); }

CAboutBox::~CAboutBox() = default;

void CAboutBox::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CAboutBox, CDialog)
END_MESSAGE_MAP()
