find_package(Eigen3 REQUIRED NO_MODULE)
# A program linked with the library build, as an integrator's: the controller runs inside it on
# the sample cell, its planner is reached through the library too.
set(BENCH_LIBS zylapi testsupport PkgConfig::JSONCPP Eigen3::Eigen z)
set(BENCH_DEPENDS zylapi)
