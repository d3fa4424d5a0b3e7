// Whether libf2c writes each field of a record after the one before it.
// Every test that runs dec2bin rests on this; where it fails, they skip and
// this test alone fails, naming the fault.
#include <gtest/gtest.h>

#include <string>

#include "probes.h"

TEST(Libf2c, WritesEveryFieldOfARecordInItsPlace)
{
	// The fault's words on a line of their own, as tools/cross-build reads
	// them.
	const std::string &fault = libf2c_fault();
	EXPECT_TRUE(fault.empty()) << fault;
}
