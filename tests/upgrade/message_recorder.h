#pragma once
#include "pendant_recorder.h"

using testsupport::SentMessage;
using MessageRecorder = testsupport::PendantRecorder;
