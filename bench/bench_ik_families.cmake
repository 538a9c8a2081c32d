# Orocos KDL is the reference every family's kinematics is measured against.
if(NOT TARGET PkgConfig::KDL)
  pkg_check_modules(KDL REQUIRED IMPORTED_TARGET GLOBAL orocos-kdl)
endif()
set(BENCH_LIBS kinematics PkgConfig::KDL)
