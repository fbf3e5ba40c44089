/*
 * Sets up the main dialog and sends it its window messages. ChooseForRun hands the launcher's
 * choices to the fast link, the module wait, the tray, the status line and the recording before
 * the dialog opens. OnInitDialog adds the system menu items, opens the tray and the status line,
 * and loads the rate and channel 1's rule from the settings. It then opens the plot and the
 * device. OnSysCommand offers each command to the About box, the fast link, the tray, the wait,
 * the recording and the profile status in turn, and passes it to default handling when none of
 * them takes it.
 */
#include "app/MainDialog.h"

#include "acquisition/FastLink.h"
#include "acquisition/Profiles.h"
#include "acquisition/Settings.h"
#include "app/AboutBox.h"
#include "app/FastLinkMenu.h"
#include "app/FirstStart.h"
#include "app/KeyText.h"
#include "app/ModuleWait.h"
#include "app/RecordMenu.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/RuleApplies.h"
#include "app/WindowSize.h"
#include "platform/WindowTimers.h"

// Holds the key code of the channel that the rule editor shows; the rule handlers read it and
// change it.
int g_nKeyCode = 0;

CMainDialog::CMainDialog(CWnd* pParent) : CDialog(IDD_MAIN, pParent) {
    m_nRate = 1;
    // Index 1 selects the second button of the group that starts at IDC_RUN.
    m_nRunStop = 1;
    // The editor starts on channel 1, which is why OnInitDialog reads channel 1's keys.
    m_nRuleChannel = 1;
    m_nDirection = 0;
    m_nVolts = 0;
    UseAppResources();
    m_hIcon = AfxGetApp()->LoadIcon(IDI_MAIN);
}

CMainDialog::~CMainDialog() = default;

// Must run before DoModal, as the application object does; the recording is moved out of the
// choices.
void CMainDialog::ChooseForRun(app::RunChoices choices) {
    m_fastLink.SetForRun(choices.fastLink);
    m_moduleWait.SetForRun(choices.waitForModule);
    m_tray.SetForRun(choices.tray);
    if (!choices.settingsProblem.empty())
        m_status.Fault(app::StatusLine::Topic::Settings, choices.settingsProblem);
    // The settings fault and the first-start text go to different topics, so both can be set.
    if (choices.firstStart) m_status.Set(app::StatusLine::Topic::Setup, app::kFirstStartText);
    if (choices.recording) m_recording.Continue(std::move(*choices.recording));
}

void CMainDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The eight channel boxes have consecutive IDs starting at IDC_CHANNEL1.
    for (int i = 0; i < 8; ++i) DDX_Text(pDX, IDC_CHANNEL1 + i, m_strChannel[i]);
    DDX_Text(pDX, IDC_RATE, m_nRate);
    DDX_Radio(pDX, IDC_RUN, m_nRunStop);
    DDX_Text(pDX, IDC_RULE_CHANNEL, m_nRuleChannel);
    DDX_Radio(pDX, IDC_ABOVE, m_nDirection);
    DDX_Text(pDX, IDC_VOLTS, m_nVolts);
    DDX_Text(pDX, IDC_KEY, m_strKey);
}

BEGIN_MESSAGE_MAP(CMainDialog, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_NOTIFY(UDN_DELTAPOS, IDC_RATE_SPIN, CMainDialog::OnDeltaposRate)
ON_BN_CLICKED(IDC_RUN, CMainDialog::OnRun)
ON_BN_CLICKED(IDC_STOP, CMainDialog::OnStop)
ON_NOTIFY(UDN_DELTAPOS, IDC_RULE_CHANNEL_SPIN, CMainDialog::OnDeltaposRuleChannel)
ON_NOTIFY(UDN_DELTAPOS, IDC_VOLTS_SPIN, CMainDialog::OnDeltaposVolts)
ON_NOTIFY(UDN_DELTAPOS, IDC_KEY_SPIN, CMainDialog::OnDeltaposKey)
ON_BN_CLICKED(IDC_ABOVE, CMainDialog::OnDirection)
ON_BN_CLICKED(IDC_BELOW, CMainDialog::OnDirection)
ON_BN_CLICKED(IDC_CHANNEL_SETTINGS, CMainDialog::OnChannelSettings)
ON_CONTROL(views::PLN_THRESHOLDCHANGED, IDC_PLOT, CMainDialog::OnPlotThreshold)
END_MESSAGE_MAP()

BOOL CMainDialog::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        std::string strAboutMenu;
        AfxLoadString(IDS_ABOUT_MENU, strAboutMenu);
        // The separator and the About item are added only when the string loads non-empty; the
        // other items follow either way.
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu.c_str());
        }
        AppendFastLinkItem(m_fastLink, pSysMenu);
        AppendWaitItem(m_moduleWait, pSysMenu);
        AppendRecordItems(m_recording, pSysMenu);
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The tray's menu lists the profiles as the file has them when it opens;
    // the channels notice a choice at the next reading, as any other switch.
    m_tray.profiles = [] { return profiles::List(); };
    m_tray.chooseProfile = [](const std::string& name) { profiles::Choose(name); };
    m_tray.Open(*this, GetSystemMenu(FALSE));
    m_statusLine.Show(m_status, *this, IDC_STATUS);
    m_profileStatus.Start(GetSystemMenu(FALSE));

    // The rate is kept as stored, so the box shows what the file says; only
    // the timer's period is taken from the clamped rate.
    m_nRate = ReadSetting(kKeyRate, kDefaultRate);
    m_nDirection = ReadSetting(DirectionKey(1), kDefaultDirection);
    m_nVolts = ReadSetting(VoltsKey(1), kDefaultVolts);
    g_nKeyCode = ReadSetting(KeyCodeKey(1), kDefaultKeyCode);
    m_strKey = KeyText(g_nKeyCode);

    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);

    // The plot is attached after the fields are shown and is given the readings store that it
    // draws from.
    m_plot.Open(this, IDC_PLOT, IDC_CHANNEL1, m_readings);
    app::LetWindowGrow(*this, IDC_PLOT);

    const int opened = OpenDevice();
    m_moduleStatus.Opened(opened, false, m_nRate);
    // The poll timer starts only when OpenDevice returns 0. Its period comes from the stored rate
    // and the fast link's highest poll rate.
    if (opened == 0) SetTimer(POLL_TIMER_ID, PollPeriodMs(m_nRate, m_fastLink.MaxPollRate()));
    return TRUE;
}

platform::CustomControl* CMainDialog::CustomControlOf(int id) {
    if (id == IDC_PLOT) return &m_plot;
    // IDs from IDC_PLOT_MARK1 to 7 past it map to marks 1 to 8: IDC_PLOT_MARK1 + 2 is Mark(3).
    if (id >= IDC_PLOT_MARK1 && id < IDC_PLOT_MARK1 + 8) return &m_plot.Mark(id - IDC_PLOT_MARK1 + 1);
    return nullptr;
}

void CMainDialog::OnSysCommand(UINT nID, LPARAM lParam) {
    (void)lParam;
    // Windows uses the low four bits of system command IDs, so they are masked off before
    // comparing.
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutBox dlgAbout;
        dlgAbout.DoModal();
    } else if (OnFastLinkCommand(m_fastLink, GetSystemMenu(FALSE), nID)) {
        // A rate above the fixed wait's range changes its period with the link:
        // a running poll takes it now, not from the next Run or arrow.
        if (WindowHasTimer(*this, POLL_TIMER_ID) && m_nRate > kMaxRate)
            SetTimer(POLL_TIMER_ID, PollPeriodMs(m_nRate, m_fastLink.MaxPollRate()));
    } else if (!m_tray.OnSysCommand(*this, GetSystemMenu(FALSE), nID) &&
               !OnWaitCommand(*this, GetSystemMenu(FALSE), nID) &&
               !OnRecordCommand(m_recording, m_status, this, GetSystemMenu(FALSE), nID) &&
               !m_profileStatus.OnCommand(nID)) {
        Default();
    }
}

void CMainDialog::OnPaint() {
    // The dialog paints itself as usual unless it is minimized.
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    int width = 0;
    int height = 0;
    GetClientRect(&width, &height);
    // The icon is centred in the client area: a width of 100 and an icon 32 wide give x = 34.
    int x = (width - cxIcon + 1) / 2;
    int y = (height - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

// The minimized window is dragged with the same icon.
HCURSOR CMainDialog::OnQueryDragIcon() { return m_hIcon; }

void CMainDialog::OnOK() {
    // The timer is killed and the outputs stopped before the dialog ends, so that no poll runs
    // against a closing window.
    KillTimer(POLL_TIMER_ID);
    m_analogOutputs.Stop();
    CDialog::OnOK();
}
