// Resource identifiers of the application.
#pragma once

constexpr unsigned IDD_ABOUT = 100;
constexpr unsigned IDS_ABOUT_MENU = 101;
constexpr unsigned IDD_MAIN = 102;
constexpr unsigned IDI_MAIN = 128;
constexpr unsigned IDM_ABOUT = 0x0010;
constexpr unsigned ID_HELP = 0xE146;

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

constexpr unsigned POLL_TIMER_ID = 100;
