# A program linked with the library build, as an integrator's: the controller runs inside it on
# the sample cell.
set(BENCH_LIBS zylapi testsupport PkgConfig::JSONCPP z)
set(BENCH_DEPENDS zylapi)
