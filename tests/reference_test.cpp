// dec2bin beside the reference, on every answer field up to a length over
// an alphabet: each as a line followed by 13, and as a last line without
// its line end.  The alphabet holds each kind of character that a field
// reads differently; the field's five columns are reached by a smaller
// one of blanks, a digit and the signs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beside.h"
#include "run.h"
#include "skip_where_libf2c_faulty.h"

namespace {

// Every text of the length over the alphabet.
std::vector<std::string> texts_over(const std::string &alphabet, size_t length)
{
	std::vector<std::string> texts = {""};
	for (size_t n = 0; n < length; n++) {
		std::vector<std::string> longer;
		longer.reserve(texts.size() * alphabet.size());
		for (const std::string &text : texts)
			for (char c : alphabet)
				longer.push_back(text + c);
		texts = std::move(longer);
	}
	return texts;
}

// Each field as a line followed by 13, and as a last line.
const std::vector<std::string> &inputs_of_fields()
{
	// Under an emulator, or with the sanitizers, every run takes many
	// times longer: the fields are a character shorter there.
	constexpr size_t shorter = cross_built || sanitized ? 1 : 0;
	static const std::vector<std::string> all = [] {
		const std::string every_kind(" 019+-,x.\t\r\0", 12);
		std::vector<std::string> made;
		for (size_t length = 0; length <= 3 - shorter; length++) {
			std::vector<std::string> texts = texts_over(every_kind, length);
			made.insert(made.end(), texts.begin(), texts.end());
		}
		for (size_t length = 4; length <= 6 - shorter; length++) {
			std::vector<std::string> texts = texts_over(" 7+-", length);
			made.insert(made.end(), texts.begin(), texts.end());
		}
		std::vector<std::string> inputs;
		inputs.reserve(2 * made.size());
		for (const std::string &field : made) {
			inputs.push_back(field + "\n13\n");
			inputs.push_back(field);
		}
		return inputs;
	}();
	return all;
}

constexpr size_t shards = 16;

class EveryField : public SkippedWhereLibf2cIsFaulty<testing::TestWithParam<size_t>> {};

TEST_P(EveryField, DoesWhatTheReferenceDoes)
{
	std::string missing = reference_missing();
	if (!missing.empty())
		GTEST_SKIP() << missing;
	EXPECT_EQ(first_difference(inputs_of_fields(), GetParam(), shards), "");
}

INSTANTIATE_TEST_SUITE_P(Shard, EveryField, testing::Range<size_t>(0, shards));

}  // namespace
