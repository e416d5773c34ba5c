// The numbered tests of the battery, each in its own file.
#pragma once

#include "report.h"

namespace validator {

void testLifecycle(const TestRun& run);
void testFormats(const TestRun& run);
void testAutomation(const TestRun& run);
void testExtremes(const TestRun& run);
void testStoredState(const TestRun& run);
void testHostileMessages(const TestRun& run);
void testAudioPathImports(const TestRun& run);
void testHostAbi(const TestRun& run);

}  // namespace validator
