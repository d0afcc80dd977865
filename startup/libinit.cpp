// Qel_Init: finds the script library and sources its init.qel. The search is
// itself a script, so that it runs with the commands scripts see and leaves
// qel_library naming the directory that worked.
#include "qel.h"

namespace {

// Candidates in order: $env(QEL_LIBRARY); the built-in default (info library);
// beside the installed tree, PREFIX/lib/qelVERSION and a source tree next to it;
// and PREFIX/library, which is also where a build directory keeps the library
// beside its bin/. PREFIX is two levels above the executable.
const char kInitScript[] = R"(proc qelInit {} {
    global qel_library qel_version qel_patchLevel env
    rename qelInit {}
    set dirs {}
    if {[info exists env(QEL_LIBRARY)]} {
        lappend dirs $env(QEL_LIBRARY)
    }
    lappend dirs [info library]
    set parentDir [file dirname [file dirname [info nameofexecutable]]]
    lappend dirs $parentDir/lib/qel$qel_version
    if {[string match {*[ab]*} $qel_patchLevel]} {
        set lib qel$qel_patchLevel
    } else {
        set lib qel$qel_version
    }
    lappend dirs [file dirname $parentDir]/$lib/library
    lappend dirs $parentDir/library
    foreach i $dirs {
        set qel_library $i
        if {![catch {uplevel #0 [list source $i/init.qel]}]} {
            return
        }
    }
    set msg "Can't find a usable init.qel in the following directories: \n"
    append msg "    $dirs\n"
    append msg "This probably means that Qel wasn't installed properly.\n"
    error $msg
}
qelInit)";

}  // namespace

int Qel_Init(Qel_Interp *interp) { return Qel_Eval(interp, kInitScript); }
