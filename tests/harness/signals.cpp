#include "signals.h"

#include <csignal>
#include <optional>
#include <string>
#include <vector>

bool Sender::send_due(Moment now, std::optional<Moment> first_output)
{
	if (signals_.when == When::never || signals_.when == When::during_start_up)
		return false;
	if (!first_) {
		bool due = signals_.when == When::once_asleep
				   ? asleep(pid_, waits_in_)
				   : first_output && now - *first_output >= signals_.after_output;
		if (!due)
			return true;
		kill(pid_, signals_.first);
		first_ = now;
	}
	if (signals_.second == 0 || signals_.second_as_let_in || second_)
		return false;
	if (now - *first_ < signals_.between)
		return true;
	kill(pid_, signals_.second);
	second_ = now;
	return false;
}

std::optional<Moment> Sender::last() const
{
	return signals_.second != 0 && !signals_.second_as_let_in ? second_ : first_;
}

std::vector<Preload> signal_preloads(const Signals &signals, const TextFile &alarm_log)
{
	std::vector<Preload> preloads;
	if (signals.when == When::never)
		return preloads;
	preloads.push_back({ALARM_WATCH_LIBRARY, "DEC2BIN_TEST_ALARM_LOG", alarm_log.path()});
	if (signals.when == When::during_start_up) {
		std::string numbers = std::to_string(signals.first);
		if (signals.second != 0)
			numbers += "," + std::to_string(signals.second);
		preloads.push_back({START_UP_SIGNAL_LIBRARY, "DEC2BIN_TEST_SIGNALS", numbers});
	}
	if (signals.second_as_let_in)
		preloads.push_back({SECOND_SIGNAL_LIBRARY, "DEC2BIN_TEST_SECOND_SIGNAL",
				    std::to_string(signals.second)});
	return preloads;
}
