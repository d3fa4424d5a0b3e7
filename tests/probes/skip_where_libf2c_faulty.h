// The base of the tests that run dec2bin.  Where libf2c itself writes the
// fields of a record in the wrong place, every such test would fail for
// that one reason: they are skipped instead, naming it, and Libf2c's own
// test fails.
#ifndef DEC2BIN_TESTS_SKIP_WHERE_LIBF2C_FAULTY_H
#define DEC2BIN_TESTS_SKIP_WHERE_LIBF2C_FAULTY_H

#include <gtest/gtest.h>

#include "probes.h"

template <typename Base = testing::Test> class SkippedWhereLibf2cIsFaulty : public Base {
protected:
	void SetUp() override
	{
		if (!libf2c_fault().empty())
			GTEST_SKIP() << libf2c_fault();
	}
};

#endif
