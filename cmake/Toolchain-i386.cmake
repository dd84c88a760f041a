# The 32-bit tree: the host's compilers with -m32, against the i386 libraries of the multiarch
# install (scripts/install-deps.sh adds them). Used with -DLMN45_32BIT_SUBSET=ON, which builds
# only what the 32-bit hardware module, its stand-ins and its host need. The programs the build
# itself runs come from a tree built for the build machine (LMN45_HOST_TOOLS), so only
# deliverables and tests are 32-bit.
#
# Large files and 64-bit time: without them a 32-bit readdir fails with EOVERFLOW on a folder
# whose entries carry 64-bit inode numbers or offsets (XFS, btrfs, overlay file systems, and
# ext4 seen by an emulated process), stat fails on files of 2 GiB and more, and time runs out
# in 2038.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu)
# pkg-config answers for the i386 libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
