# Every build of every program, one row each:
#   program    target  executable      settings (see suite_build in suite.cmake)
suite_build(linpack x86   linpack        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            EXPECTED expectedDoubleX86 EXACT yes ARITHMETIC x87)
suite_build(linpack armv6 linpack        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            EXPECTED expectedDoubleArm EXACT yes ARITHMETIC ieee)
suite_build(linpack armv6 linpacksp      LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee DEFINES LINPACK_SINGLE=1)
suite_build(linpack armv7 linpack        LABEL "vfpv4 32 Bit" TIME wall SECONDS 15
            EXPECTED expectedDoubleArm ARITHMETIC fused OPTIONS -mfpu=vfpv4)
suite_build(linpack armv7 linpacksp      LABEL "vfpv4 32 Bit" TIME wall SECONDS 15
            EXPECTED expectedSingle ARITHMETIC fused DEFINES LINPACK_SINGLE=1 OPTIONS -mfpu=vfpv4)
suite_build(linpack armv7 linpacksp-neon LABEL "NEON 32 Bit" TIME wall SECONDS 15
            EXPECTED expectedSingle ARITHMETIC fused DEFINES LINPACK_SINGLE=1
            # g++ vectorises float loops for NEON only when IEEE denormals may be flushed
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
suite_build(linpack armv7 linpackneon    LABEL " Using NEON Intrinsics" TIME wall SECONDS 15
            EXPECTED expectedSingle ARITHMETIC fused VARIANT neon DEFINES LINPACK_SINGLE=1
            OPTIONS -mfpu=neon-vfpv4)
suite_build(linpack x86-64  linpack      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 15
            EXPECTED expectedDoubleArm EXACT yes ARITHMETIC ieee)
suite_build(linpack x86-64  linpacksp    LABEL "Opt 3 64 Bit" TIME cpu SECONDS 15
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee DEFINES LINPACK_SINGLE=1)
suite_build(linpack aarch64 linpack      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 15
            EXPECTED expectedDoubleArm EXACT yes ARITHMETIC ieee)
suite_build(linpack aarch64 linpacksp    LABEL "Opt 3 64 Bit" TIME cpu SECONDS 15
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee DEFINES LINPACK_SINGLE=1)
suite_build(linpack aarch64 linpackneon  LABEL " Using NEON Intrinsics 64 Bit" TIME cpu SECONDS 15
            EXPECTED expectedSingle EXACT yes ARITHMETIC ieee VARIANT neon DEFINES LINPACK_SINGLE=1)
# x87 arithmetic reproduces the x86 table but for part 1 of kernel 6 (README, livermore)
suite_build(livermore x86   lloops         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 75
            EXPECTED x86 ARITHMETIC x87 DIFFERING 1/6)
suite_build(livermore armv6 lloops         LABEL "Opt 3 32 Bit" TIME wall SECONDS 75
            EXPECTED arm EXACT yes ARITHMETIC ieee)
suite_build(livermore armv7 lloops2        LABEL "vfpv4 32 Bit" TIME wall SECONDS 75
            EXPECTED arm ARITHMETIC fused OPTIONS -mfpu=vfpv4)
suite_build(livermore x86-64  lloops       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 75
            EXPECTED arm EXACT yes ARITHMETIC ieee)
suite_build(livermore aarch64 lloops       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 75
            EXPECTED arm EXACT yes ARITHMETIC ieee)
suite_build(whetstone x86   whets        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 16 ARITHMETIC x87)
suite_build(whetstone armv6 whets        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 25 ARITHMETIC ieee)
suite_build(whetstone armv7 whets        LABEL "vfpv4 32 Bit" TIME wall SECONDS 20
            ARITHMETIC fused OPTIONS -mfpu=vfpv4)  # multiply-adds fused
suite_build(whetstone x86-64  whets      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 16 ARITHMETIC ieee)
suite_build(whetstone aarch64 whets      LABEL "Opt 3 64 Bit" TIME cpu SECONDS 25 ARITHMETIC ieee)
suite_build(dhrystone x86   dhry         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 7)
suite_build(dhrystone armv6 dhry         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 5)
suite_build(dhrystone armv7 dhry         LABEL "A7 32 Bit"    TIME wall SECONDS 5
            OPTIONS -mfpu=vfp)  # Cortex-A7 code with VFPv2 floating point
suite_build(dhrystone x86-64  dhry       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 7)
suite_build(dhrystone aarch64 dhry       LABEL "Opt 3 64 Bit" TIME cpu SECONDS 5)
suite_build(streampacer x86   streampacer      LABEL "32 Bit Version 4" TIME cpu SECONDS 18)
suite_build(streampacer armv6 streampacer      LABEL "32 Bit Version 4" TIME cpu SECONDS 18)
suite_build(streampacer armv7 streampacer      LABEL "vfpv4 32 Bit Version 1" TIME wall SECONDS 18
            OPTIONS -mfpu=vfpv4)
suite_build(streampacer armv7 streampacer-neon LABEL "NEON 32 Bit Version 1" TIME wall SECONDS 18
            # g++ vectorises float loops for NEON only when IEEE denormals may be flushed
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
suite_build(streampacer x86-64  streampacer LABEL "64 Bit Version 4" TIME cpu SECONDS 18)
suite_build(streampacer aarch64 streampacer LABEL "64 Bit Version 4" TIME cpu SECONDS 18)
suite_build(stridepacer x86   stridepacer      LABEL "32 Bit V1.1" TIME cpu SECONDS 11)
suite_build(stridepacer armv6 stridepacer      LABEL "32 Bit V1.1" TIME cpu SECONDS 11)
suite_build(stridepacer armv7 stridepacer      LABEL "vfpv4 32b V1" TIME wall SECONDS 11
            OPTIONS -mfpu=vfpv4)
suite_build(stridepacer x86-64  stridepacer LABEL "64 Bit V1.1" TIME cpu SECONDS 11)
suite_build(stridepacer aarch64 stridepacer LABEL "64 Bit V1.1" TIME cpu SECONDS 11)
suite_build(vectorpacer armv7 vectorpacer      LABEL "V 1.0" TIME wall SECONDS 22
            # NEON routines in intrinsics; the ordinary loops vectorised by g++ (fused
            # multiply-add in the float one)
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
# the same tests on 64-bit processors, the routines in SSE2 or in AArch64's NEON intrinsics
suite_build(vectorpacer x86-64  vectorpacer LABEL "SSE2 64 Bit V 1.0" TIME cpu SECONDS 22
            VARIANT sse2)
suite_build(vectorpacer aarch64 vectorpacer LABEL "64 Bit V 1.0" TIME cpu SECONDS 22
            VARIANT neon)
suite_build(platterpacer armv6 platterpacer LABEL "RasPi 1.1" TIME wall SECONDS 17
            RESULTS platterpacer.txt)
suite_build(platterpacer x86-64  platterpacer LABEL "Intel 64 Bit 1.1" TIME wall SECONDS 17
            RESULTS platterpacer.txt)
suite_build(platterpacer aarch64 platterpacer LABEL "RasPi 64 Bit 1.1" TIME wall SECONDS 17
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
# cubeflight prints no build label; its row carries the name its heading gives it
suite_build(cubeflight host cubeflight   LABEL "Raspberry Pi OpenGL ES Benchmark 1.2" TIME wall
            SECONDS 161)
suite_build(kitchenview host kitchenview    LABEL "32 Bit Version 1" TIME wall SECONDS 35)
suite_build(thermwatch host thermwatch   LABEL "(none)" TIME wall SECONDS 11)
