# Every build of every program, one row each:
#   program    target  executable      settings
suite_build(linpack x86   linpack        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            DEFINES LINPACK_EXPECTED=expectedDoubleX86)
suite_build(linpack armv6 linpack        LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            DEFINES LINPACK_EXPECTED=expectedDoubleArm)
suite_build(linpack armv6 linpacksp      LABEL "Opt 3 32 Bit" TIME cpu SECONDS 15
            DEFINES LINPACK_SINGLE=1 LINPACK_EXPECTED=expectedSingle)
suite_build(linpack armv7 linpack        LABEL "vfpv4 32 Bit" TIME wall SECONDS 15
            DEFINES LINPACK_EXPECTED=expectedDoubleArm OPTIONS -mfpu=vfpv4)
suite_build(linpack armv7 linpacksp      LABEL "vfpv4 32 Bit" TIME wall SECONDS 15
            DEFINES LINPACK_SINGLE=1 LINPACK_EXPECTED=expectedSingle OPTIONS -mfpu=vfpv4)
suite_build(linpack armv7 linpacksp-neon LABEL "NEON 32 Bit" TIME wall SECONDS 15
            DEFINES LINPACK_SINGLE=1 LINPACK_EXPECTED=expectedSingle
            # g++ vectorises float loops for NEON only when IEEE denormals may be flushed
            OPTIONS -mfpu=neon-vfpv4 -funsafe-math-optimizations)
suite_build(linpack armv7 linpackneon    LABEL " Using NEON Intrinsics" TIME wall SECONDS 15
            DEFINES LINPACK_SINGLE=1 LINPACK_NEON_DAXPY=1 LINPACK_EXPECTED=expectedSingle
            OPTIONS -mfpu=neon-vfpv4)
suite_build(livermore x86   lloops         LABEL "Opt 3 32 Bit" TIME cpu SECONDS 75
            DEFINES LLOOPS_X86=1)
suite_build(livermore armv6 lloops         LABEL "Opt 3 32 Bit" TIME wall SECONDS 75)
suite_build(livermore armv7 lloops2        LABEL "vfpv4 32 Bit" TIME wall SECONDS 75
            OPTIONS -mfpu=vfpv4)
