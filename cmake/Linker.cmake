# Links with lld when the compiler can use it: the unit-test executable links in about a quarter
# of the CPU time of the default linker, and the links are the last, serial steps of a build.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" LUMIVANE_HAVE_LLD)
if(LUMIVANE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
