#include "signals.h"

std::vector<Fixture> signal_fixtures(const Signals &signals, const TextFile &alarm_log)
{
	std::vector<Fixture> fixtures;
	if (signals.when == When::never)
		return fixtures;
	fixtures.push_back({ALARM_WATCH_LIBRARY, "DEC2BIN_TEST_ALARM_LOG", alarm_log.path()});
	if (signals.when == When::during_start_up) {
		std::string numbers = std::to_string(signals.first);
		if (signals.second != 0)
			numbers += "," + std::to_string(signals.second);
		fixtures.push_back({START_UP_SIGNAL_LIBRARY, "DEC2BIN_TEST_SIGNALS", numbers});
	}
	if (signals.second_as_let_in)
		fixtures.push_back({SECOND_SIGNAL_LIBRARY, "DEC2BIN_TEST_SECOND_SIGNAL",
				    std::to_string(signals.second)});
	return fixtures;
}
