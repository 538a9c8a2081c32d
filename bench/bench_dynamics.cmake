# Orocos KDL's recursive Newton-Euler solver is the model evaluation's peer.
if(NOT TARGET PkgConfig::KDL)
  pkg_check_modules(KDL REQUIRED IMPORTED_TARGET GLOBAL orocos-kdl)
endif()
set(BENCH_LIBS dynamics PkgConfig::KDL)
