// Services of the core that later work fills in.
