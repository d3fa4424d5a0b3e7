C     dec2bin's dialogue, written again in FORTRAN 77 for the tests to
C     run beside the program: f2c translates it, and libf2c runs it.
C     An answer is read from the first five columns of a line; one that
C     cannot be read, or lies outside 1 to 32767, is asked again.
      PROGRAM DIALOG
      INTEGER TEN, TEN2, STEP, I, BINARY(15)
    1 WRITE (6, 10)
      READ (5, 20, ERR=2) TEN
      IF (TEN .GT. 32767) GO TO 2
      IF (TEN .LE. 0) GO TO 2
      GO TO 3
    2 WRITE (6, 14)
      GO TO 1
C     The digits, from that of 2**14 down to that of 1.
    3 TEN2 = TEN
      DO 4 I = 14, 0, -1
         STEP = 2**I
         IF (TEN2 .LT. STEP) THEN
            BINARY(15 - I) = 0
         ELSE
            BINARY(15 - I) = 1
            TEN2 = TEN2 - STEP
         END IF
    4 CONTINUE
      WRITE (6, 11) TEN
      WRITE (6, 12) (BINARY(I), I = 1, 15)
      WRITE (6, 13)
      STOP
   10 FORMAT ('Please enter a base 10 Integer')
   11 FORMAT ('The base 10 value of the input is: ', I5)
   12 FORMAT ('The base 2 value of the input is: ', 15I1)
   13 FORMAT ('The program has ended successfully.')
   14 FORMAT ('The number must be an integer between 1 and 32767')
   20 FORMAT (I5)
      END
