# sys.exit with a number ends the program with that status, without a report.
import sys
print('before')
sys.exit(3)
print('not reached')
