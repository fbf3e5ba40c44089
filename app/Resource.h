// Resource identifiers of the application.
#pragma once

// The timer id only has to differ from the window's other timers; sharing the value 100 with
// IDD_ABOUT is no clash, as timer ids and resource ids are looked up apart.
constexpr unsigned IDD_ABOUT = 100;
constexpr unsigned IDS_ABOUT_MENU = 101;
constexpr unsigned IDD_MAIN = 102;
constexpr unsigned IDD_CHANNEL = 103;
constexpr unsigned IDI_MAIN = 128;
// Both system menu ids keep their low four bits zero (this one, and IDM_TRAY at 0x0070), since
// TrayIcon::OnSysCommand compares commands after masking them with 0xFFF0.
constexpr unsigned IDM_ABOUT = 0x0010;
constexpr unsigned ID_HELP = 0xE146;

// Channel N's box is reached as IDC_CHANNEL1 plus N-1, so the eight ids must stay consecutive and
// nothing else may take 1001 to 1006.
constexpr int IDC_CHANNEL1 = 1000;  // .. IDC_CHANNEL8 = 1007
constexpr int IDC_CHANNEL8 = 1007;
constexpr int IDC_RUN = 1008;
constexpr int IDC_STOP = 1009;
constexpr int IDC_RATE = 1010;
constexpr int IDC_RATE_SPIN = 1011;
constexpr int IDC_RULE_CHANNEL = 1012;
constexpr int IDC_RULE_CHANNEL_SPIN = 1013;
constexpr int IDC_ABOVE = 1014;
constexpr int IDC_BELOW = 1015;
constexpr int IDC_VOLTS = 1016;
constexpr int IDC_VOLTS_SPIN = 1017;
constexpr int IDC_KEY = 1018;
constexpr int IDC_KEY_SPIN = 1019;
constexpr int IDC_CHANNEL_SETTINGS = 1020;
constexpr int IDC_STATUS = 1021;        // the status line under the readings
constexpr int IDC_RULE_APPLIES = 1022;  // what the edited channel really does, when the rule's row cannot say
constexpr int IDC_PLOT = 1050;
// Marks are reached as IDC_PLOT_MARK1 plus a channel index from 0 to 7, so 1051 to 1058 stay
// reserved, below IDC_OUTPUT at 1060.
constexpr int IDC_PLOT_MARK1 = 1051;  // .. 1058, beside each reading

// The channel dialog.
constexpr int IDC_CHANNEL_NAME = 1030;
constexpr int IDC_MODE_LEVEL = 1031;
constexpr int IDC_MODE_CROSSING = 1032;
constexpr int IDC_MODE_HOLD = 1033;
constexpr int IDC_THRESHOLD = 1034;
constexpr int IDC_THRESHOLD_SPIN = 1035;
constexpr int IDC_BAND = 1036;
constexpr int IDC_DEBOUNCE = 1037;
constexpr int IDC_SCRIPT = 1038;
constexpr int IDC_SCRIPT_COMPILED = 1039;
constexpr int IDC_RELEASE_SCRIPT = 1040;
constexpr int IDC_TARGET_TITLE = 1041;
constexpr int IDC_TARGET_CLASS = 1042;
// Its analog output fields.
constexpr int IDC_OUTPUT = 1060;
constexpr int IDC_LOW_MV = 1061;
constexpr int IDC_HIGH_MV = 1062;
constexpr int IDC_CENTRE_MV = 1063;
constexpr int IDC_DEAD_ZONE = 1064;
constexpr int IDC_CURVE = 1065;
constexpr int IDC_SPEED = 1066;
constexpr int IDC_INVERT_NO = 1067;
constexpr int IDC_INVERT_YES = 1068;

constexpr unsigned POLL_TIMER_ID = 100;
