// The channel dialog's number boxes: the text the user typed into a number,
// and a threshold back into the text the box shows.
#pragma once

#include <optional>
#include <string>

namespace app {

// The highest threshold and band the boxes take, in millivolts.
constexpr long long kMaxMilliVolts = 5000;

// The threshold as the box shows it: hundredths of a volt, or thousandths
// when the file holds a finer one.
std::string VoltsText(long long millivolts);

// Digits, an optional point (or comma) and more digits, blanks around them:
// volts rounded to hundredths, in millivolts. Nothing for any other text.
std::optional<long long> ParseVolts(const std::string& text);

// Up to nine digits, blanks around them, of a number from low to high.
std::optional<int> ParseCount(const std::string& text, int low, int high);

// The text without the blanks and tabs at either end.
std::string Trimmed(const std::string& text);

}  // namespace app
