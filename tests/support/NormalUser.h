// Cases that need a user without root's rights (a folder it may not write,
// a file it may not read): run as root, as CI does, the case is run again
// in a child process that has become nobody, so it is tested there too
// instead of skipped.
#pragma once

namespace testsupport {

// Run as root: runs the current test again in a child that has become
// nobody, with a temporary folder of nobody's own, reports the child's
// failures as this test's, and returns true; the caller then does nothing
// more. Otherwise returns false, and the caller runs the case itself.
bool RanAsNormalUser();

}  // namespace testsupport
