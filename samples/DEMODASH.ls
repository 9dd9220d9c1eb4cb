! The line style of samples/linestyles.dgn: a dash of 6 master units every 10.
0 "DEMODASH"
7 10
1 -1 0 -1 -1 2 0 0 6 0
