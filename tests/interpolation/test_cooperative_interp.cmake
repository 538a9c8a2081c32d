include(${CMAKE_CURRENT_LIST_DIR}/../kinematics/find_kdl.cmake)
set(TEST_LIBS PkgConfig::KDL)
