#include "signals.h"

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
