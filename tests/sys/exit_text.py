# sys.exit with text prints it and ends with status 1.
import sys
sys.exit('bad things')
