/*
 * Rethrows the exception being handled and matches it from the most specific type down; caught as
 * a plain std::exception, a CommandError would lose its own status.
 */
#include "cli/command_error.h"

#include <new>

namespace pelmora::cli {

Failure CurrentFailure() {
    try {
        throw;
    } catch (const CommandError& error) {
        return {error.status(), error.what()};
    } catch (const std::bad_alloc&) {
        return {kExitFailed, "Out of memory"};
    } catch (const std::exception& error) {
        return {kExitFailed, error.what()};
    } catch (...) {
        return {kExitFailed, "Unexpected error (an exception of an unknown type)"};
    }
}

}  // namespace pelmora::cli
