// Random answers and signals at random moments, through the built program:
// whatever comes, the run ends, and what it writes follows the dialogue.
#include <gtest/gtest.h>

#include <bitset>
#include <csignal>
#include <random>
#include <string>

#include "dialogue.h"
#include "process.h"
#include "runs_dec2bin.h"

namespace {

std::string random_input(std::mt19937 &random)
{
	static const std::string alphabet = std::string("0123456789 +-,a.\t\r\0", 19) + "1111111  ";
	std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
	std::uniform_int_distribution<int> lines(0, 8), length(0, 8), percent(0, 99);

	std::string input;
	int count = lines(random);
	for (int n = 0; n < count; n++) {
		int size = percent(random) < 3 ? 5000 : length(random);
		for (int k = 0; k < size; k++)
			input += alphabet[pick(random)];
		if (n + 1 < count || percent(random) < 50)
			input += '\n';
	}
	return input;
}

// Checks one run against what the dialogue can write; returns a failure or "".
std::string check(const std::string &input, const Outcome &run)
{
	if (run.signal != 0)
		return "killed by signal " + std::to_string(run.signal);

	size_t at = 0, attempts = 0;
	auto take = [&](const std::string &line) {
		if (run.out.compare(at, line.size(), line) != 0)
			return false;
		at += line.size();
		return true;
	};
	if (!take(prompt))
		return "no prompt first";
	while (take(rejected)) {
		attempts++;
		if (!take(prompt))
			return "error line not followed by the prompt";
	}
	size_t lines = 0;
	for (char c : input)
		lines += c == '\n';
	if (attempts > lines + 1)
		return "more error lines than answer lines";

	if (run.exit_code == 1) {
		if (at != run.out.size())
			return "output after the last prompt";
		if (run.err != no_number)
			return "standard error: " + run.err;
		return "";
	}
	if (run.exit_code != 0)
		return "exit status " + std::to_string(run.exit_code);
	if (!run.err.empty())
		return "standard error: " + run.err;

	auto field = [&](size_t width) {
		std::string text = run.out.substr(at, width);
		at += text.size();
		return text;
	};
	if (!take(base10_label))
		return "no base-10 line";
	std::string base10 = field(5);
	if (!take("\n" + base2_label))
		return "no base-2 line";
	std::string base2 = field(15);
	if (!take("\n" + closing) || at != run.out.size())
		return "no closing line at the end";
	if (base10.find_first_of("0123456789") == std::string::npos ||
	    base10.find_first_not_of(" 0123456789") != std::string::npos)
		return "base-10 field " + base10;
	int ten = std::stoi(base10);
	if (ten < 1 || ten > 32767)
		return "accepted " + base10;
	if (base2 != std::bitset<15>(static_cast<unsigned long>(ten)).to_string())
		return "base 2 digits " + base2 + " for " + base10;
	return "";
}

using RandomInput = RunsDec2bin<>;

TEST_F(RandomInput, EveryRunFollowsTheDialogue)
{
	// A fixed seed, so that a failing input comes back on every run.
	std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
	int accepted = 0, ended = 0;
	for (int n = 0; n < 400; n++) {
		std::string input = random_input(random);
		Outcome run = run_dec2bin(input);
		std::string failure = check(input, run);
		ASSERT_EQ(failure, "")
			<< "input: " << testing::PrintToString(input) << "\nstdout:\n"
			<< run.out;
		(run.exit_code == 0 ? accepted : ended)++;
	}
	// The inputs must reach both endings, or the test proves little.
	EXPECT_GT(accepted, 40);
	EXPECT_GT(ended, 40);
}

// Checks a dialogue of endless unreadable answers that a signal ended;
// returns a failure or "".
std::string check_signalled(const EndingSignal &ending, const Outcome &run)
{
	// Every complete line is the prompt or the error line, in turn; the
	// last one may be cut short where a buffer of output ended.
	size_t at = 0;
	for (bool prompting = true;; prompting = !prompting) {
		const std::string &line = prompting ? prompt : rejected;
		if (run.out.compare(at, line.size(), line) == 0) {
			at += line.size();
			continue;
		}
		std::string rest = run.out.substr(at);
		if (rest.find('\n') != std::string::npos || line.compare(0, rest.size(), rest) != 0)
			return "line " +
			       testing::PrintToString(rest.substr(0, rest.find('\n') + 1)) +
			       " where " + testing::PrintToString(line) + " belongs";
		break;
	}

	if (run.err != ending.report)
		return "standard error " + testing::PrintToString(run.err);
	if (ending.aborts ? run.signal != SIGABRT : run.exit_code != 1 || run.signal != 0)
		return "exit status " + std::to_string(run.exit_code) + ", signal " +
		       std::to_string(run.signal);
	return "";
}

class RandomSignals : public RunsDec2bin<testing::TestWithParam<EndingSignal>> {};

TEST_P(RandomSignals, NeverBreakALineNorHang)
{
	const EndingSignal &ending = GetParam();
	std::mt19937 random(20261218);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
	std::uniform_int_distribution<int> microseconds(0, 20000);
	for (int n = 0; n < 100; n++) {
		Signals signal = {.when = When::after_output,
				  .first = ending.number,
				  .after_output = std::chrono::microseconds(microseconds(random))};
		Outcome run = run_dec2bin("abc\n", {.input = Input::endless}, signal);
		std::string failure = check_signalled(ending, run);
		ASSERT_EQ(failure, "")
			<< signal.after_output.count() << " us after the first output; exit "
			<< run.exit_code << ", signal " << run.signal << ", " << run.out.size()
			<< " bytes out";
	}
}

INSTANTIATE_TEST_SUITE_P(EachSignal, RandomSignals, testing::ValuesIn(ending_signals),
			 testing::PrintToStringParamName());

}  // namespace
