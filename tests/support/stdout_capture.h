// Capturing what code under test writes on standard output.
#pragma once

#include <functional>
#include <string>

namespace tavo::test {

// Runs `action` with stdout sent to a temporary file; returns the bytes
// written there. stdout is restored afterwards.
std::string capture_stdout(const std::function<void()>& action);

}  // namespace tavo::test
