# Every build of every program, one row each:
#   program    target  executable      settings (see suite_build in suite.cmake)
# SECONDS is what one run of the build takes as ./run.sh runs it, measured on a PC (the ARM
# builds under qemu there), the mean of two to nine runs (thermwatch's of one); ./run.sh
# plans its time with it.
# Each program's comment says how its own calibration rules make that time, and how far a
# run may stray from it where a calibration's last try falls on either side of its target.

# linpack: two calibrations that double their count until a try takes over 1 s (the
# generation overhead, then the passes; the last try 1 to 2 s, those before it about as much
# again), ten measurements of about 1 s, each followed by as many solves as passes (a few
# hundredths more), and the second overhead, as long as the first calibration's last try:
# 15 to 20 s (14 to 21 s here, where the busy machine made a pass faster or slower than in
# its calibration).
suite_build(linpack x86   linpack        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            EXPECTED expectedDoubleX86 EXACT yes ARITHMETIC x87)
suite_build(linpack armv6 linpack        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 18
            EXPECTED expectedDoubleArm EXACT yes ARITHMETIC ieee)
suite_build(linpack armv6 linpacksp      LABEL "Opt 3 32 Bit" TIME cpu SECONDS 17
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee DEFINES LINPACK_SINGLE=1)
suite_build(linpack armv7 linpack        LABEL "vfpv4 32 Bit" TIME wall SECONDS 17
            EXPECTED expectedDoubleArm ARITHMETIC fused OPTIONS -mfpu=vfpv4)
suite_build(linpack armv7 linpacksp      LABEL "vfpv4 32 Bit" TIME wall SECONDS 16
            EXPECTED expectedSingle ARITHMETIC fused DEFINES LINPACK_SINGLE=1 OPTIONS -mfpu=vfpv4)
suite_build(linpack armv7 linpacksp-neon LABEL "NEON 32 Bit" TIME wall SECONDS 18
            EXPECTED expectedSingle ARITHMETIC fused DEFINES LINPACK_SINGLE=1
            # g++ vectorises float loops for NEON only when IEEE denormals may be flushed
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
suite_build(linpack armv7 linpackneon    LABEL " Using NEON Intrinsics" TIME wall SECONDS 18
            EXPECTED expectedSingle ARITHMETIC fused VARIANT neon DEFINES LINPACK_SINGLE=1
            OPTIONS -mfpu=neon-vfpv4)
suite_build(linpack x86-64  linpack      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 17
            EXPECTED expectedDoubleArm EXACT yes ARITHMETIC ieee)
suite_build(linpack x86-64  linpacksp    LABEL "Opt 3 64 Bit" TIME cpu SECONDS 18
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee DEFINES LINPACK_SINGLE=1)
suite_build(linpack aarch64 linpack      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 17
            EXPECTED expectedDoubleArm EXACT yes ARITHMETIC ieee)
suite_build(linpack aarch64 linpacksp    LABEL "Opt 3 64 Bit" TIME cpu SECONDS 17
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee DEFINES LINPACK_SINGLE=1)
suite_build(linpack aarch64 linpackneon  LABEL " Using NEON Intrinsics 64 Bit" TIME cpu SECONDS 18
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee VARIANT neon DEFINES LINPACK_SINGLE=1)
# livermore: 72 kernel measurements (24 kernels in 3 parts) of a little over 1 s each, the
# repetitions scaled to 1 s from the part's calibration trials with one more added, plus those
# trials (a few seconds a part) and the overhead measurement: 69 to 82 s here.
# x87 arithmetic reproduces the x86 table but for part 1 of kernel 6 (README, livermore)
suite_build(livermore x86   lloops         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 75
            EXPECTED x86 ARITHMETIC x87 DIFFERING 1/6)
suite_build(livermore armv6 lloops         LABEL "Opt 3 32 Bit" TIME wall SECONDS 80
            EXPECTED arm EXACT yes ARITHMETIC ieee)
suite_build(livermore armv7 lloops2        LABEL "vfpv4 32 Bit" TIME wall SECONDS 77
            EXPECTED arm ARITHMETIC fused OPTIONS -mfpu=vfpv4)
suite_build(livermore x86-64  lloops       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 73
            EXPECTED arm EXACT yes ARITHMETIC ieee)
suite_build(livermore aarch64 lloops       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 80
            EXPECTED arm EXACT yes ARITHMETIC ieee)
# whetstone: calibration runs of 1, 5, 25, ... passes until one takes over 2 s (that one 2 to
# 10 s, all before it a quarter of it), then the measured run of about 10 s: 12.5 to 22.5 s. A
# build whose calibration run lands just over 2 s takes the short end (armv7 once in six runs:
# 12 s, else 21 to 23 s).
suite_build(whetstone x86   whets        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15 ARITHMETIC x87)
suite_build(whetstone armv6 whets        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 21 ARITHMETIC ieee)
suite_build(whetstone armv7 whets        LABEL "vfpv4 32 Bit" TIME wall SECONDS 20
            ARITHMETIC fused OPTIONS -mfpu=vfpv4)  # multiply-adds fused
suite_build(whetstone x86-64  whets      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 17 ARITHMETIC ieee)
suite_build(whetstone aarch64 whets      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 20 ARITHMETIC ieee)
# dhrystone: batches of runs doubled (ten times as many after one under 0.05 s) until one
# takes over 2 s: that one 2 to 4 s, all of them about twice as long, 4 to 8 s. Where a batch
# lands near 2 s a run takes either end (x86-64: 7.3 s, once 3.9 s; armv6 5 or 8.5 s).
suite_build(dhrystone x86   dhry         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 5)
suite_build(dhrystone armv6 dhry         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 6)
suite_build(dhrystone armv7 dhry         LABEL "A7 32 Bit"    TIME wall SECONDS 7
            OPTIONS -mfpu=vfp)  # Cortex-A7 code with VFPv2 floating point
suite_build(dhrystone x86-64  dhry       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 7)
suite_build(dhrystone aarch64 dhry       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 7)
# streampacer: 11 data sizes x 9 tests, each run again with more passes until it takes 0.1 s
# (checkTime: the last try 0.1 to about 0.2 s, and the tries before it), the arrays filled
# before every try: 14 to 19 s here.
suite_build(streampacer x86   streampacer      LABEL "32 Bit Version 4" TIME cpu SECONDS 18)
suite_build(streampacer armv6 streampacer      LABEL "32 Bit Version 4" TIME cpu SECONDS 17)
suite_build(streampacer armv7 streampacer      LABEL "vfpv4 32 Bit Version 1" TIME wall SECONDS 16
            OPTIONS -mfpu=vfpv4)
suite_build(streampacer armv7 streampacer-neon LABEL "NEON 32 Bit Version 1" TIME wall SECONDS 16
            # g++ vectorises float loops for NEON only when IEEE denormals may be flushed
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
suite_build(streampacer x86-64  streampacer LABEL "64 Bit Version 4" TIME cpu SECONDS 15)
suite_build(streampacer aarch64 streampacer LABEL "64 Bit Version 4" TIME cpu SECONDS 18)
# stridepacer: 10 region sizes x 6 strides, each from one pass up, ten times as many while a
# run is under an eighth of 0.1 s, until a run takes 0.1 s: about 10 s.
suite_build(stridepacer x86   stridepacer      LABEL "32 Bit V1.1" TIME cpu SECONDS 10)
suite_build(stridepacer armv6 stridepacer      LABEL "32 Bit V1.1" TIME cpu SECONDS 10)
suite_build(stridepacer armv7 stridepacer      LABEL "vfpv4 32b V1" TIME wall SECONDS 10
            OPTIONS -mfpu=vfpv4)
suite_build(stridepacer x86-64  stridepacer LABEL "64 Bit V1.1" TIME cpu SECONDS 10)
suite_build(stridepacer aarch64 stridepacer LABEL "64 Bit V1.1" TIME cpu SECONDS 11)
# vectorpacer: 10 sizes x 6 tests, each until a run takes 0.2 s (checkTime), the arrays filled
# before every try: 21 to 24 s.
suite_build(vectorpacer armv7 vectorpacer      LABEL "V 1.0" TIME wall SECONDS 21
            # NEON routines in intrinsics; the ordinary loops vectorised by g++ (fused
            # multiply-add in the float one)
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
# the same tests on 64-bit processors, the routines in SSE2 or in AArch64's NEON intrinsics
suite_build(vectorpacer x86-64  vectorpacer LABEL "SSE2 64 Bit V 1.0" TIME cpu SECONDS 24
            VARIANT sse2)
suite_build(vectorpacer aarch64 vectorpacer LABEL "64 Bit V 1.0" TIME cpu SECONDS 21
            VARIANT neon)
# platterpacer and sharepacer: the large files (3 files of 8 MB, then of 16 MB, written and
# read; platterpacer's with direct I/O and one more cached 8 MB pass), 1 KB random reads and
# writes for at least 1 s in each of 6 regions, and 200 small files of each of 3 sizes with
# two 5 s pauses: about 16 s on this drive.
suite_build(platterpacer armv6 platterpacer LABEL "RasPi 1.1" TIME wall SECONDS 16
            RESULTS platterpacer.txt)
# x86 runs the file programs x86-64 runs: platterpacer beside sharepacer
suite_build(platterpacer x86   platterpacer LABEL "Intel 1.1" TIME wall SECONDS 16
            RESULTS platterpacer.txt)
suite_build(platterpacer x86-64  platterpacer LABEL "Intel 64 Bit 1.1" TIME wall SECONDS 16
            RESULTS platterpacer.txt)
suite_build(platterpacer aarch64 platterpacer LABEL "RasPi 64 Bit 1.1" TIME wall SECONDS 16
            RESULTS platterpacer.txt)
# second-choice: the F directory's sharepacer.txt when the current folder's cannot be opened
suite_build(sharepacer armv6 sharepacer      LABEL "RasPi 1.0" TIME wall SECONDS 16
            RESULTS sharepacer.txt VARIANT second-choice)
suite_build(sharepacer x86   sharepacer      LABEL "Intel 1.0" TIME wall SECONDS 16
            RESULTS sharepacerx86Lin.txt)
# the 64-bit builds write where the 32-bit ones for their kind of machine do: a PC's to
# sharepacerx86Lin.txt, a board's to sharepacer.txt with the same second choice
suite_build(sharepacer x86-64  sharepacer  LABEL "Intel 64 Bit 1.0" TIME wall SECONDS 16
            RESULTS sharepacerx86Lin.txt)
suite_build(sharepacer aarch64 sharepacer  LABEL "RasPi 64 Bit 1.0" TIME wall SECONDS 16
            RESULTS sharepacer.txt VARIANT second-choice)
# cubeflight: 16 tests, each ending with the first frame after 10 s: 160 s. kitchenview: 6
# tests of a 0.5 s calibration and 5 s of frames, after its window and images: 33 s.
# thermwatch: 10 samples 1 s apart, counted only where it runs alone (beside other programs it
# runs in the background).
# cubeflight prints no build label; its row carries the name its heading gives it
suite_build(cubeflight host cubeflight   LABEL "Raspberry Pi OpenGL ES Benchmark 1.2" TIME wall
            SECONDS 160)
suite_build(kitchenview host kitchenview    LABEL "32 Bit Version 1" TIME wall SECONDS 33)
suite_build(thermwatch host thermwatch   LABEL "(none)" TIME wall SECONDS 10)
